<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>Check</name>
    <message>
        <source>AVANTI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CHECK UP IN CORSO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CONTROLLO INTEGRITA&apos; SOFTWARE ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CONTROLLO SOFTWARE COMPLETATO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Problema rilevato durante il controllo del sistema operativo !!!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File di sistema mancanti</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ATTENZIONE: file di sistema danneggiati o mancanti,

tentare il ripristino ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RIPRISTINO DEI FILE DEL SISTEMA OPERATIVO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ATTENZIONE :

NON Spegnere/Riavviare Lirano4 e NON scollegare il cavo USB.

L&apos;operazione potrebbe richiedere qualche minuto.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Connect</name>
    <message>
        <source>Lirano4 NON collegato.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Collega Lirano4 al PC tramite il cavo USB.
Accendi Lirano4.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FirstMenu</name>
    <message>
        <source>GESTIONE E MANUTENZIONE DEL TUO LIRANO4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TRASFERISCI LE BASI DAL PC A LIRANO4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OTTIMIZZA L&apos;ARCHVIO DELLE BASI DI LIRANO4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AGGIORNA / RIPRISTINA IL SISTEMA OPERATIVO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lirano4 non collegato</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ricollega Lirano4 alla porta USB</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vuoi interrompere le operazioni in corso ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Si</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operazione in corso</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attendi la fine delle operazioni in corso,
oppure premi STOP.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trasferimento non completato</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Prima di poter chiudere il programma,
concludi le operazioni di ottimizzazione cliccando sul tasto &quot;FINE&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Azzeramento HD Lirano4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ATTENZIONE!
Ogni contenuto presente nell&apos; HD verrà cancellato!
Continuare?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cerco se Lirano4 è connesso via USB...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scarico l&apos; ultima release dal sito Travox...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copia dei files dell&apos; aggiornamento...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copia di backup dei files sul PC...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creazione della copia del sistema operativo...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sto formattando Lirano...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trasferimento del sistema operativo...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ripristino copia di backup sul Lirano...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lettura del contenuto di Lirano...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File di sistema danneggiati o mancanti</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ATTENZIONE: file di sistema danneggiati o mancanti, tentare il ripristino?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lirano4 non è stato trovato</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spegnere Lirano4 e connetterlo alla porta USB del PC.
Quindi accendere Lirano4 e
quando appare la schermata di connessione sul display di Lirano,
cliccare ancora su START</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errore di formattazione</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>C&apos;è stato un errore durante la formattazione di Lirano4.
Spegnere Lirano4 e connetterlo alla porta USB del PC.
Quindi accendere Lirano4 e
quando appare la schermata di connessione sul display di Lirano,
cliccare ancora su START</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errore durante il BackUp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>C&apos;è stato durante il salvataggio delle basi.
Operazione annullata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errore durante il Restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>C&apos;è stato durante il ripristino delle basi.
Operazione annullata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fine operazioni</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installazione terminata.
Spegnere il Lirano e scollegare dal PC e riaccendere Lirano.
Se viene chiesto di riavviare, spegnere e accendere
finchè non appare la lista delle canzoni.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Error </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>C&apos;è stato un errore durante il download dell&apos; aggiornamento di Lirano
Riprovare più tardi</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Aggiornamento scaricato.
Spegnere il Lirano e scollegare dal PC e riaccendere Lirano.
Se viene chiesto di riavviare, spegnere e accendere
finchè non appare la lista delle canzoni.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
