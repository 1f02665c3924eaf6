<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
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
</context>
</TS>
