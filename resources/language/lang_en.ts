<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>Avanzate</name>
    <message>
        <source>AGGIORNA / RIPRISTINA IL SISTEMA OPERATIVO</source>
        <translation>UPDATE / RESTORE THE OPERATING SYSTEM</translation>
    </message>
    <message>
        <source>AGGIORNA IL LIRANO CON L&apos; ULTIMA RELEASE DISPONIBILE</source>
        <translation>UPDATE THE LIRANO WITH THE LATEST RELEASE AVAILABLE</translation>
    </message>
    <message>
        <source>CREA UNA COPIA DI SICUREZZA DELLE TUE BASI</source>
        <translation>CREATE A SECURITY COPY OF YOUR BASES</translation>
    </message>
    <message>
        <source>RIPRISTINA LA COPIA DI SICUREZZA SUL LIRANO</source>
        <translation>REPAIR SECURITY COPY ON LIRANO</translation>
    </message>
    <message>
        <source>REINSTALLA IL SISTEMA OPERATIVO</source>
        <translation>REINSTALL THE OPERATING SYSTEM</translation>
    </message>
    <message>
        <source>REINSTALLA IL SISTEMA OPERATIVO E CANCELLA LE BASI</source>
        <translation>REINSTALL THE OPERATING SYSTEM AND CLEAR THE BASES</translation>
    </message>
    <message>
        <source>REINSTALLA IL SISTEMA OPERATIVO E RIPRISTINA LE BASI</source>
        <translation>REINSTALL THE OPERATING SYSTEM AND RESTORE THE BASES</translation>
    </message>
    <message>
        <source>INDIETRO</source>
        <translation>BACK</translation>
    </message>
    <message>
        <source>Lirano4 non collegato</source>
        <translation>Lirano4 not connected</translation>
    </message>
    <message>
        <source>Ricollega Lirano4 alla porta USB</source>
        <translation>Reconnect Lirano4 to the USB port</translation>
    </message>
</context>
<context>
    <name>Check</name>
    <message>
        <source>AVANTI</source>
        <translation>FORWARD</translation>
    </message>
    <message>
        <source>CHECK UP IN CORSO</source>
        <translation>CHECK UP IN PROGRESS</translation>
    </message>
    <message>
        <source>CONTROLLO INTEGRITA&apos; SOFTWARE ...</source>
        <translation>SOFTWARE INTEGRITY CHECK ...</translation>
    </message>
    <message>
        <source>CONTROLLO SOFTWARE COMPLETATO</source>
        <translation>COMPLETED SOFTWARE CONTROL</translation>
    </message>
    <message>
        <source>Problema rilevato durante il controllo del sistema operativo !!!</source>
        <translation>Problem detected while controlling operating system !!!</translation>
    </message>
    <message>
        <source>File di sistema mancanti</source>
        <translation>Missing system files</translation>
    </message>
    <message>
        <source>ATTENZIONE: file di sistema danneggiati o mancanti,

tentare il ripristino ?</source>
        <translation>CAUTION: Damaged or missing system files,

try restoring?</translation>
    </message>
    <message>
        <source>RIPRISTINO DEI FILE DEL SISTEMA OPERATIVO</source>
        <translation>RESTORING FILES OPERATING SYSTEM</translation>
    </message>
    <message>
        <source>ATTENZIONE :

NON Spegnere/Riavviare Lirano4 e NON scollegare il cavo USB.

L&apos;operazione potrebbe richiedere qualche minuto.</source>
        <translation>CAUTION :

DO NOT turn off / restart Lirano4 and DO NOT disconnect the USB cable.

The operation may take a few minutes.</translation>
    </message>
</context>
<context>
    <name>Connect</name>
    <message>
        <source>Lirano4 NON collegato.</source>
        <translation>Lirano4 is NOT connected.</translation>
    </message>
    <message>
        <source>Collega Lirano4 al PC tramite il cavo USB.
Accendi Lirano4.</source>
        <translation>Connect Lirano4 to PC via USB cable.
Turn on Lirano4.</translation>
    </message>
</context>
<context>
    <name>EndOttimizza</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Ottimizzazione non completata correttamente</source>
        <translation>Optimization not completed correctly</translation>
    </message>
    <message>
        <source>Ottimizzazione completata con successo</source>
        <translation>Successfully completed optimization</translation>
    </message>
    <message>
        <source>Scollegare il Lirano4 dalla porta USB
Spegnerlo e riaccenderlo per completare la procedura</source>
        <translation>Disconnect the Lirano4 from the USB port
Turn it off and on again to complete the procedure</translation>
    </message>
</context>
<context>
    <name>FirstMenu</name>
    <message>
        <source>GESTIONE E MANUTENZIONE DEL TUO LIRANO4</source>
        <translation>MANAGING AND MAINTENANCE OF YOUR LIRANO4</translation>
    </message>
    <message>
        <source>TRASFERISCI LE BASI DAL PC A LIRANO4</source>
        <translation>TRANSFER SONGS FROM PC TO LIRANO4</translation>
    </message>
    <message>
        <source>OTTIMIZZA L&apos;ARCHVIO DELLE BASI DI LIRANO4</source>
        <translation>&quot;OPTIMIZES THE ARCHIVE&quot; OF LIRANO4 SONGS</translation>
    </message>
    <message>
        <source>AGGIORNA / RIPRISTINA IL SISTEMA OPERATIVO</source>
        <translation>UPDATE / RESTORE THE OPERATING SYSTEM</translation>
    </message>
    <message>
        <source>Lirano4 non collegato</source>
        <translation>Lirano4 not connected</translation>
    </message>
    <message>
        <source>Ricollega Lirano4 alla porta USB</source>
        <translation>Reconnect Lirano4 to the USB port</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Lirano4 Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>STOP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Interrompi Operazione</source>
        <translation>Stop Operation</translation>
    </message>
    <message>
        <source>Vuoi interrompere le operazioni in corso ?</source>
        <translation>Do you want to interrupt the ongoing operations?</translation>
    </message>
    <message>
        <source>Si</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Operazione in corso</source>
        <translation>Operation in progress</translation>
    </message>
    <message>
        <source>Attendi la fine delle operazioni in corso,
oppure premi STOP.</source>
        <translation>Wait until the ongoing operations are finished,
or press STOP.</translation>
    </message>
    <message>
        <source>Trasferimento non completato</source>
        <translation>Transfer not completed</translation>
    </message>
    <message>
        <source>Prima di poter chiudere il programma,
concludi le operazioni di ottimizzazione cliccando sul tasto &quot;FINE&quot;.</source>
        <translation>Before you can close the program,
Finish the optimization operations by clicking the &quot;END&quot; key.</translation>
    </message>
    <message>
        <source>Azzeramento HD Lirano4</source>
        <translation>HD Lirano4 reset</translation>
    </message>
    <message>
        <source>ATTENZIONE!
Ogni contenuto presente nell&apos; HD verrà cancellato!
Continuare?</source>
        <translation>WARNING!
All the contents of Lirano4 HD will be erased
Do you want to continue?</translation>
    </message>
    <message>
        <source>Cerco se Lirano4 è connesso via USB...</source>
        <translation>I&apos;m looking for Lirano4 connected via USB ...</translation>
    </message>
    <message>
        <source>Scarico l&apos; ultima release dal sito Travox...</source>
        <translation>Downloading last release from Travox Website...</translation>
    </message>
    <message>
        <source>Copia dei files dell&apos; aggiornamento...</source>
        <translation>Copying update files...</translation>
    </message>
    <message>
        <source>Copia di backup dei files sul PC...</source>
        <translation>Backing up files on your PC ...</translation>
    </message>
    <message>
        <source>Creazione della copia del sistema operativo...</source>
        <translation>Create an image of Lirano4 operative system...</translation>
    </message>
    <message>
        <source>Sto formattando Lirano...</source>
        <translation>Formatting Lirano4...</translation>
    </message>
    <message>
        <source>Trasferimento del sistema operativo...</source>
        <translation>Transferring Lirano4 operative system...</translation>
    </message>
    <message>
        <source>Ripristino copia di backup sul Lirano...</source>
        <translation>Restore backup copy on Lirano4...</translation>
    </message>
    <message>
        <source>Lettura del contenuto di Lirano...</source>
        <translation>Scanning Lirano4 internal storage...</translation>
    </message>
    <message>
        <source>File di sistema danneggiati o mancanti</source>
        <translation>Damaged or missing system files</translation>
    </message>
    <message>
        <source>ATTENZIONE: file di sistema danneggiati o mancanti, tentare il ripristino?</source>
        <translation>WARNING: Damaged or missing system files, try resetting?</translation>
    </message>
    <message>
        <source>Lirano4 non è stato trovato</source>
        <translation>I can&apos;t find Lirano4 on USB port</translation>
    </message>
    <message>
        <source>Spegnere Lirano4 e connetterlo alla porta USB del PC.
Quindi accendere Lirano4 e
quando appare la schermata di connessione sul display di Lirano,
cliccare ancora su START</source>
        <translation>Switch Off Lirano4 e connect to USB PC Port.
Then switch on Lirano4 and
when connection form is displyed on Lirano4 LCD,
press START again</translation>
    </message>
    <message>
        <source>Errore di formattazione</source>
        <translation>Format error</translation>
    </message>
    <message>
        <source>C&apos;è stato un errore durante la formattazione di Lirano4.
Spegnere Lirano4 e connetterlo alla porta USB del PC.
Quindi accendere Lirano4 e
quando appare la schermata di connessione sul display di Lirano,
cliccare ancora su START</source>
        <translation>There was an error during Lirano4 format.
Switch OFF Lirano4 and reconnect to PC USB port.
Then turn Lirano on again and
when connection splash screen appair on Lirano4 display ,
click START again</translation>
    </message>
    <message>
        <source>Errore durante il BackUp</source>
        <translation>Error while BackUp</translation>
    </message>
    <message>
        <source>C&apos;è stato durante il salvataggio delle basi.
Operazione annullata</source>
        <translation>Error during songs&apos; backup.
Abort porcedure</translation>
    </message>
    <message>
        <source>Errore durante il Restore</source>
        <translation>Error during Restore</translation>
    </message>
    <message>
        <source>C&apos;è stato durante il ripristino delle basi.
Operazione annullata</source>
        <translation>There was a time when base was restored.
Operation canceled</translation>
    </message>
    <message>
        <source>Fine operazioni</source>
        <translation>End operations</translation>
    </message>
    <message>
        <source>Installazione terminata.
Spegnere il Lirano e scollegare dal PC e riaccendere Lirano.
Se viene chiesto di riavviare, spegnere e accendere
finchè non appare la lista delle canzoni.</source>
        <translation>Installation completed.
Turn off the Lirano and disconnect it from your PC and restart Lirano.
If prompted to restart, turn off, and turn on
until the list of songs appears.</translation>
    </message>
    <message>
        <source>Download Error </source>
        <translation>Download Error </translation>
    </message>
    <message>
        <source>C&apos;è stato un errore durante il download dell&apos; aggiornamento di Lirano
Riprovare più tardi</source>
        <translation>There was an error during update packet download
Please try later</translation>
    </message>
    <message>
        <source>Aggiornamento scaricato.
Spegnere il Lirano e scollegare dal PC e riaccendere Lirano.
Se viene chiesto di riavviare, spegnere e accendere
finchè non appare la lista delle canzoni.</source>
        <translation>Download downloaded.
Turn off the Lirano and disconnect it from your PC and restart Lirano.
If prompted to restart, turn off, and turn on
until the list of songs appears.</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>ERRORE</source>
        <translation>ERROR</translation>
    </message>
    <message>
        <source>Fatto</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Trovati alcuni files</source>
        <translation>Found some files</translation>
    </message>
    <message>
        <source>ATTENZIONE! Il contenuto della cartella di destinazione verrà cancellato.

Vuoi continuare ?</source>
        <translation>WARNING! The contents of the destination folder will be deleted.

Do you want to continue ?</translation>
    </message>
    <message>
        <source>BackUp</source>
        <translation>BackUp</translation>
    </message>
    <message>
        <source>Saranno copiati %1 files

Vuoi continuare ?</source>
        <translation>N° %1 files will be copied.

Do you want to continue ?</translation>
    </message>
    <message>
        <source>File Esistente</source>
        <translation>Existing File</translation>
    </message>
    <message>
        <source>Il File
</source>
        <translation>The file
</translation>
    </message>
    <message>
        <source>
Esiste già. Vuoi sostituirlo?</source>
        <translation>
It already exists. Do you want to replace it?</translation>
    </message>
    <message>
        <source>Si,Tutti</source>
        <translation>Yes, All</translation>
    </message>
    <message>
        <source>Errore sulla copia</source>
        <translation>Copy error</translation>
    </message>
    <message>
        <source>
on è stato copiato. Vuoi continuare a copiare?</source>
        <translation>
was not copied. Do you want to continue copying?</translation>
    </message>
    <message>
        <source>Cancellazione Drive</source>
        <translation>Drive Erase</translation>
    </message>
    <message>
        <source>ATTENZIONE: Il drive </source>
        <translation>ATTENTION: The drive </translation>
    </message>
    <message>
        <source> verrà cancellato.
Vuoi continuare?</source>
        <translation> will be deleted.
Do you want to continue?</translation>
    </message>
    <message>
        <source>Procedura terminata in modo inaspettato.
Provare a reinstallare il sistema operativo.</source>
        <translation>Procedure ended in an unexpected way
Try to reinstall the Operating System.</translation>
    </message>
    <message>
        <source>Scegli una cartella per il salvataggio dei files</source>
        <translation>Choose a folder to save the files</translation>
    </message>
    <message>
        <source>Scegli cartella da cui prendere i files salvati</source>
        <translation>Choose the folder from which to take the saved files</translation>
    </message>
    <message>
        <source>Il disco di Lirano4 è in sola lettura (protetto da scrittura): non è stato modificato nulla.</source>
        <translation>The Lirano4 disk is read-only (write-protected): nothing was changed.</translation>
    </message>
    <message>
        <source>Il file %1 è bloccato e non può essere sostituito: non è stato modificato nulla.</source>
        <translation>The file %1 is locked and cannot be replaced: nothing was changed.</translation>
    </message>
    <message>
        <source>La cartella LIRANO4 trovata è una cartella di un altro disco, non il disco di Lirano4: non è stato cancellato nulla.</source>
        <translation>The LIRANO4 folder found is a folder on another disk, not the Lirano4 disk: nothing was erased.</translation>
    </message>
    <message>
        <source>Il disco di Lirano4 è collegato al PC in più di una cartella: non è stato cancellato nulla.</source>
        <translation>The Lirano4 disk is mounted on the PC in more than one folder: nothing was erased.</translation>
    </message>
    <message>
        <source>Il disco trovato non è il disco di Lirano4: non è stato cancellato nulla.</source>
        <translation>The disk found is not the Lirano4 disk: nothing was erased.</translation>
    </message>
    <message>
        <source>Il disco di destinazione è pieno: liberare spazio o scegliere un altro disco e ripetere il backup.</source>
        <translation>The destination disk is full: free some space or choose another disk and repeat the backup.</translation>
    </message>
    <message>
        <source>Il server non ha inviato dati per %1 secondi: download interrotto.</source>
        <translation>The server sent no data for %1 seconds: download stopped.</translation>
    </message>
    <message>
        <source>La cartella scelta è sul disco di Lirano4 (o lo contiene): scegliere una cartella del computer.</source>
        <translation>The chosen folder is on the Lirano4&apos;s disk (or holds it): choose a folder of the computer.</translation>
    </message>
    <message>
        <source>Il disco di Lirano4 è pieno: liberare spazio sul Lirano4 e ripetere l&apos;operazione.</source>
        <translation>The Lirano4&apos;s disk is full: free some space on the Lirano4 and try again.</translation>
    </message>
    <message>
        <source>Una cartella non può essere letta: %1</source>
        <translation>A folder cannot be read: %1</translation>
    </message>
    <message>
        <source>%1 file messi sul disco dal computer stesso, non dall&apos;utente, non sono stati copiati (%2).</source>
        <translation>%1 files that the computer itself put on the disk, not the user, were not copied (%2).</translation>
    </message>
    <message>
        <source>%1 collegamenti o file speciali non sono stati copiati: non sono file (%2).</source>
        <translation>%1 links or special files were not copied: they are not files (%2).</translation>
    </message>
    <message>
        <source>%1 elementi delle aree di sistema di Lirano4 nella cartella non sono stati ripristinati: il sistema arriva solo dall&apos;installazione (%2).</source>
        <translation>%1 items of the Lirano4&apos;s system areas in the folder were not restored: the system comes only from the installation (%2).</translation>
    </message>
    <message>
        <source>manca nella copia</source>
        <translation>missing in the backup</translation>
    </message>
    <message>
        <source>nella copia non è una cartella</source>
        <translation>not a folder in the backup</translation>
    </message>
    <message>
        <source>nella copia non è un file</source>
        <translation>not a file in the backup</translation>
    </message>
    <message>
        <source>dimensione diversa (%1 byte sul Lirano4, %2 nella copia)</source>
        <translation>different size (%1 bytes on the Lirano4, %2 in the backup)</translation>
    </message>
    <message>
        <source>contenuto diverso dal byte %1</source>
        <translation>different content from byte %1</translation>
    </message>
    <message>
        <source>Verifica della copia di backup...</source>
        <translation>Checking the backup...</translation>
    </message>
    <message>
        <source>La copia di backup non può essere letta.</source>
        <translation>The backup cannot be read.</translation>
    </message>
    <message>
        <source>La copia di backup non corrisponde al Lirano4: il file %1 (%2).</source>
        <translation>The backup does not match the Lirano4: the file %1 (%2).</translation>
    </message>
</context>
<context>
    <name>Ottimizza</name>
    <message>
        <source>Ottimizzazione non completata</source>
        <translation>Optimization not completed</translation>
    </message>
    <message>
        <source>Il disco del Lirano4 è in sola lettura: nessun file è stato modificato.</source>
        <translation>The Lirano4&apos;s disk is read-only: no file has been changed.</translation>
    </message>
    <message>
        <source>Il Lirano4 è stato scollegato durante l&apos;ottimizzazione. Ricollegalo e riesegui la procedura: il lavoro interrotto viene completato.</source>
        <translation>The Lirano4 was disconnected during the optimization. Connect it again and run the procedure again: the interrupted work is completed.</translation>
    </message>
    <message>
        <source>File non spostati o non cancellati: %1 (spazio esaurito o file bloccati)</source>
        <translation>Files not moved or not deleted: %1 (disk full or locked files)</translation>
    </message>
    <message>
        <source>Seleziona le operazioni che desideri effettuare:</source>
        <translation>Select the steps you want to do:</translation>
    </message>
    <message>
        <source>OTTIMIZZA</source>
        <translation>OPTIMIZE</translation>
    </message>
    <message>
        <source>INDIETRO</source>
        <translation>BACK</translation>
    </message>
    <message>
        <source>Ottimizzazione completa</source>
        <translation>Full Optimization</translation>
    </message>
    <message>
        <source>Esegue tutte le operazioni sotto elencate.</source>
        <translation>Performs all the operations listed below.</translation>
    </message>
    <message>
        <source>Cancella file non supportati</source>
        <translation>Delete unsupported files</translation>
    </message>
    <message>
        <source>Cancella tutti i file non supportati dalla memoria di Lirano4, i formati supportati sono: jpg,png,bmp,mp3,mid,kar,mf3,mf4,mf5.</source>
        <translation>Delete all unsupported files from Lirano4&apos;s memory, supported formats are: jpg, png, bmp, mp3, mid, kar, mf3, mf4, mf5.</translation>
    </message>
    <message>
        <source>Sposta immagini e video</source>
        <translation>Move images
and videos</translation>
    </message>
    <message>
        <source>Sposta tutti i video e le immagini presenti nella memoria di Lirano4, nelle cartelle &quot;Videos&quot; e &quot;Images&quot;.</source>
        <translation>Moves all the videos and images in the Lirano4 memory, in the &quot;Videos&quot; and &quot;Images&quot; folders.</translation>
    </message>
    <message>
        <source>Suddividi le basi in cartelle</source>
        <translation>Divide the bases
into folders</translation>
    </message>
    <message>
        <source>Le cartelle contenenti più di 1000 basi verranno suddivise in cartelle ordinate secondo il titolo delle canzoni.</source>
        <translation>Folders containing more than 1000 bases will be divided into folders sorted according to the title of the songs.</translation>
    </message>
    <message>
        <source>Crea database</source>
        <translation>Create database</translation>
    </message>
    <message>
        <source>Crea il database delle canzoni prelevando le informazioni dai file, migliora i risultati delle ricerche</source>
        <translation>Create the song database by extracting information from files, improving search results</translation>
    </message>
    <message>
        <source>Scansione cartelle in corso...</source>
        <translation>Scanning directories...</translation>
    </message>
    <message>
        <source>Cancellazione file non supportati...</source>
        <translation>Erasing unsupported files ...</translation>
    </message>
    <message>
        <source>Operazione completata</source>
        <translation>Operation completed</translation>
    </message>
    <message>
        <source>Spostamento immagini...</source>
        <translation>Shifting images...</translation>
    </message>
    <message>
        <source>Spostamento video...</source>
        <translation>Shifting videos...</translation>
    </message>
    <message>
        <source>Caricamento risorse...</source>
        <translation>Loading resources ...</translation>
    </message>
    <message>
        <source>Ottimizzazione cartelle </source>
        <translation>Optimizing folders </translation>
    </message>
    <message>
        <source>Ricerca dei titoli nei brani</source>
        <translation>Search for titles in the songs</translation>
    </message>
    <message>
        <source>Organizzazione in sottocartelle</source>
        <translation>Organization in sub-folders</translation>
    </message>
    <message>
        <source>Errore</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Database non creato</source>
        <translation>Database not created</translation>
    </message>
    <message>
        <source>Caricamento dati in corso...</source>
        <translation>Loading data ...</translation>
    </message>
    <message>
        <source>Creazione database in corso...</source>
        <translation>Database creation in progress ...</translation>
    </message>
</context>
<context>
    <name>PlayerClaim</name>
    <message>
        <source>Lirano4 è già in uso da un&apos;altra operazione (di questo programma, di un&apos;altra sua finestra o del comando lirano4): attendere che finisca e riprovare. Non è stato modificato nulla.</source>
        <translation>Lirano4 is already in use by another operation (of this program, of another of its windows or of the lirano4 command): wait for it to finish and try again. Nothing was changed.</translation>
    </message>
    <message>
        <source>La cartella LIRANO4 trovata è una cartella di un altro disco, non il disco di Lirano4: non è stato modificato nulla.</source>
        <translation>The LIRANO4 folder found is a folder of another disk, not the Lirano4 disk: nothing was changed.</translation>
    </message>
    <message>
        <source>La cartella LIRANO4 trovata non è il disco di Lirano4 (è sul disco del sistema o non si sa su quale disco sia): non è stato modificato nulla.</source>
        <translation>The LIRANO4 folder found is not the Lirano4 disk (it is on the system disk, or which disk it is on cannot be told): nothing was changed.</translation>
    </message>
</context>
<context>
    <name>Transfer</name>
    <message>
        <source>Lirano4 scollegato: la copia è stata interrotta. Ricollegalo e trascina di nuovo i file: quelli già copiati restano sul Lirano4.</source>
        <translation>Lirano4 disconnected: the copy was interrupted. Connect it again and drag the files again: those already copied stay on the Lirano4.</translation>
    </message>
    <message>
        <source>Il disco del Lirano4 è in sola lettura: nessun file è stato copiato.</source>
        <translation>The Lirano4&apos;s disk is read-only: no file has been copied.</translation>
    </message>
    <message>
        <source>Il disco del Lirano4 è in sola lettura: nessun elemento è stato cancellato.</source>
        <translation>The Lirano4&apos;s disk is read-only: no item has been deleted.</translation>
    </message>
    <message>
        <source>File esistente</source>
        <translation>Existing File</translation>
    </message>
    <message>
        <source>Il File </source>
        <translation>The file </translation>
    </message>
    <message>
        <source>

E&apos; già esistente. Sovrascrivo ?</source>
        <translation>

It&apos;s already there. Overwrite it ?</translation>
    </message>
    <message>
        <source>Si</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Si,Tutti</source>
        <translation>Yes, All</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>No,Tutti</source>
        <translation>No, All</translation>
    </message>
    <message>
        <source>Conteggio numero file da trasferire ...</source>
        <translation>Count file number to be transferred ...</translation>
    </message>
    <message>
        <source>Copia di %1 file su Lirano4 in corso ...</source>
        <translation>Copying %1 files on Lirano4 ...</translation>
    </message>
    <message>
        <source>Scrittura sul Lirano4 in corso ...</source>
        <translation>Writing to Lirano4 ...</translation>
    </message>
    <message>
        <source>Se hai terminato clicca su FINE</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;If you have finished click on &lt;span style=&quot; color:#f9bf00;&quot;&gt;&quot;END&quot;&lt;/span&gt; (DO NOT turn off the Lirano4)&lt;br/&gt;otherwise proceed with the copy of other songs&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Una cartella non può essere copiata dentro se stessa:</source>
        <translation>A folder cannot be copied into itself:</translation>
    </message>
    <message>
        <source>Copia non completata</source>
        <translation>Copy not completed</translation>
    </message>
    <message>
        <source>Cancella file</source>
        <translation>Delete files</translation>
    </message>
    <message>
        <source>Cancellare gli elementi selezionati ?</source>
        <translation>Delete selected items?</translation>
    </message>
    <message>
        <source>Cancellazione in corso ...</source>
        <translation>Cancellation in progress ...</translation>
    </message>
    <message>
        <source>Cancellazione non completata</source>
        <translation>Deletion not completed</translation>
    </message>
    <message>
        <source>ESPLORA
PC</source>
        <translation>EXPLORE
PC</translation>
    </message>
    <message>
        <source>Trascina Qui File e Cartelle
Per copiarli nel Lirano4</source>
        <translation>Drag Here Files and Folders
To copy them into Lirano4</translation>
    </message>
    <message>
        <source>Clicca su &quot;ESPLORA PC&quot; ... e</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Click on &lt;span style=&quot; color:#f9bf00;&quot;&gt;&quot;EXPLORE PC&quot;&lt;/span&gt; to choose, then:&lt;/p&gt;&lt;p&gt;the songs to be transferred to Lirano4&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>IstruzioniTransfer</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;ul style=&quot;margin-top: 0px; margin-bottom: 0px; margin-left: 0px; -qt-list-indent: 1;&quot;&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Explore the PC and find the songs to transfer (files and folders)&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;The supported formats are: mp3, mid, kar, mf3, mf4, mf5, avi, mpeg, mp4, wmv, mov&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Select the destination folder inside the Lirano4&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Drag files and folders from the PC to the selected place on the Lirano4&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Make all the transfers you want&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;When finished, click the &lt;span style=&quot; color:#f9bf00;&quot;&gt;END&lt;/span&gt; key and the Lirano4 is optimized automatically&lt;/li&gt;&lt;/ul&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>SELEZIONA LA CARTELLA DI DESTINAZIONE SUL LIRANO4</source>
        <translation>SELECT THE DESTINATION FOLDER ON THE LIRANO4</translation>
    </message>
    <message>
        <source>INDIETRO</source>
        <translation>BACK</translation>
    </message>
    <message>
        <source>FINE</source>
        <translation>END</translation>
    </message>
    <message>
        <source>Cancella selezionati</source>
        <translation>Delete Selected</translation>
    </message>
    <message>
        <source>Elimina i file e cartelle selezionate</source>
        <translation>Delete selected files and folders</translation>
    </message>
    <message>
        <source>File non copiati su Lirano4: %1 (spazio esaurito, nome non valido o Lirano4 scollegato)</source>
        <translation>Files not copied to Lirano4: %1 (disk full, invalid name or Lirano4 disconnected)</translation>
    </message>
    <message>
        <source>Elementi non cancellati: %1 (bloccati, senza permesso o Lirano4 scollegato).</source>
        <translation>Items not deleted: %1 (locked, no permission or Lirano4 disconnected).</translation>
    </message>
    <message>
        <source>Elementi non copiati: %1 (collegamenti a file fuori dalla cartella trascinata, dispositivi o pipe)</source>
        <translation>Items not copied: %1 (links to files outside the dropped folder, devices or pipes)</translation>
    </message>
</context>
</TS>
