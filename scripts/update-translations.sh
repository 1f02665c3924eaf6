#!/usr/bin/env bash
# Adds the source texts of every page (tr() and QCoreApplication::translate) to the catalogues in
# resources/language/, keeping the translations already there. New texts arrive unfinished: fill
# them in with Qt Linguist (linguist resources/language/lang_en.ts) or any text editor, then build.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
LUPDATE="$(command -v lupdate || true)"
[ -z "$LUPDATE" ] && [ -x /usr/lib/qt5/bin/lupdate ] && LUPDATE=/usr/lib/qt5/bin/lupdate
if [ -z "$LUPDATE" ]; then
    echo "lupdate not found: run scripts/install-deps.sh (package qttools5-dev-tools)" >&2
    exit 1
fi

cd "$ROOT"
# -locations none keeps the catalogues free of line numbers, so moving code does not touch them.
"$LUPDATE" -silent -locations none -extensions cpp,h,ui \
    app ui transfer optimizer maintenance songdb device \
    -ts resources/language/lang_it.ts resources/language/lang_en.ts resources/language/lang_de.ts
echo "Catalogues updated in resources/language/"
