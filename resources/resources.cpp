// Resource collection placeholder; the real collection is added with the images and catalogues.
