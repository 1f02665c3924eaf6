<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>Avanzate</name>
    <message>
        <source>AGGIORNA / RIPRISTINA IL SISTEMA OPERATIVO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AGGIORNA IL LIRANO CON L&apos; ULTIMA RELEASE DISPONIBILE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CREA UNA COPIA DI SICUREZZA DELLE TUE BASI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RIPRISTINA LA COPIA DI SICUREZZA SUL LIRANO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>REINSTALLA IL SISTEMA OPERATIVO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>REINSTALLA IL SISTEMA OPERATIVO E CANCELLA LE BASI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>REINSTALLA IL SISTEMA OPERATIVO E RIPRISTINA LE BASI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>INDIETRO</source>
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
    <name>EndOttimizza</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ottimizzazione non completata correttamente</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ottimizzazione completata con successo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scollegare il Lirano4 dalla porta USB
Spegnerlo e riaccenderlo per completare la procedura</source>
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
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ERRORE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fatto</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trovati alcuni files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ATTENZIONE! Il contenuto della cartella di destinazione verrà cancellato.

Vuoi continuare ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>BackUp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saranno copiati %1 files

Vuoi continuare ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Esistente</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il File
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Esiste già. Vuoi sostituirlo?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Si,Tutti</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errore sulla copia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
on è stato copiato. Vuoi continuare a copiare?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancellazione Drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ATTENZIONE: Il drive </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> verrà cancellato.
Vuoi continuare?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Procedura terminata in modo inaspettato.
Provare a reinstallare il sistema operativo.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scegli una cartella per il salvataggio dei files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scegli cartella da cui prendere i files salvati</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il disco di Lirano4 è in sola lettura (protetto da scrittura): non è stato modificato nulla.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il file %1 è bloccato e non può essere sostituito: non è stato modificato nulla.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>La cartella LIRANO4 trovata è una cartella di un altro disco, non il disco di Lirano4: non è stato cancellato nulla.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il disco di Lirano4 è collegato al PC in più di una cartella: non è stato cancellato nulla.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il disco trovato non è il disco di Lirano4: non è stato cancellato nulla.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il disco di destinazione è pieno: liberare spazio o scegliere un altro disco e ripetere il backup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il server non ha inviato dati per %1 secondi: download interrotto.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>La cartella scelta è sul disco di Lirano4 (o lo contiene): scegliere una cartella del computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il disco di Lirano4 è pieno: liberare spazio sul Lirano4 e ripetere l&apos;operazione.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Una cartella non può essere letta: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 file messi sul disco dal computer stesso, non dall&apos;utente, non sono stati copiati (%2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 collegamenti o file speciali non sono stati copiati: non sono file (%2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 elementi delle aree di sistema di Lirano4 nella cartella non sono stati ripristinati: il sistema arriva solo dall&apos;installazione (%2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>manca nella copia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nella copia non è una cartella</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nella copia non è un file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>dimensione diversa (%1 byte sul Lirano4, %2 nella copia)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>contenuto diverso dal byte %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verifica della copia di backup...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>La copia di backup non può essere letta.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>La copia di backup non corrisponde al Lirano4: il file %1 (%2).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Ottimizza</name>
    <message>
        <source>Ottimizzazione non completata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il disco del Lirano4 è in sola lettura: nessun file è stato modificato.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il Lirano4 è stato scollegato durante l&apos;ottimizzazione. Ricollegalo e riesegui la procedura: il lavoro interrotto viene completato.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File non spostati o non cancellati: %1 (spazio esaurito o file bloccati)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seleziona le operazioni che desideri effettuare:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OTTIMIZZA</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>INDIETRO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ottimizzazione completa</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Esegue tutte le operazioni sotto elencate.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancella file non supportati</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancella tutti i file non supportati dalla memoria di Lirano4, i formati supportati sono: jpg,png,bmp,mp3,mid,kar,mf3,mf4,mf5.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sposta immagini e video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sposta tutti i video e le immagini presenti nella memoria di Lirano4, nelle cartelle &quot;Videos&quot; e &quot;Images&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Suddividi le basi in cartelle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Le cartelle contenenti più di 1000 basi verranno suddivise in cartelle ordinate secondo il titolo delle canzoni.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Crea database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Crea il database delle canzoni prelevando le informazioni dai file, migliora i risultati delle ricerche</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scansione cartelle in corso...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancellazione file non supportati...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operazione completata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spostamento immagini...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spostamento video...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Caricamento risorse...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ottimizzazione cartelle </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ricerca dei titoli nei brani</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Organizzazione in sottocartelle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Database non creato</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Caricamento dati in corso...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creazione database in corso...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PlayerClaim</name>
    <message>
        <source>Lirano4 è già in uso da un&apos;altra operazione (di questo programma, di un&apos;altra sua finestra o del comando lirano4): attendere che finisca e riprovare. Non è stato modificato nulla.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>La cartella LIRANO4 trovata è una cartella di un altro disco, non il disco di Lirano4: non è stato modificato nulla.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>La cartella LIRANO4 trovata non è il disco di Lirano4 (è sul disco del sistema o non si sa su quale disco sia): non è stato modificato nulla.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Transfer</name>
    <message>
        <source>Lirano4 scollegato: la copia è stata interrotta. Ricollegalo e trascina di nuovo i file: quelli già copiati restano sul Lirano4.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il disco del Lirano4 è in sola lettura: nessun file è stato copiato.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il disco del Lirano4 è in sola lettura: nessun elemento è stato cancellato.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File esistente</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il File </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>

E&apos; già esistente. Sovrascrivo ?</source>
        <translation>

E&apos; già esistente. Sovrascrivere ?</translation>
    </message>
    <message>
        <source>Si</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Si,Tutti</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No,Tutti</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Conteggio numero file da trasferire ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copia di %1 file su Lirano4 in corso ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scrittura sul Lirano4 in corso ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Se hai terminato clicca su FINE</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Se hai terminato clicca su &lt;span style=&quot; color:#f9bf00;&quot;&gt;&quot;FINE&quot;&lt;/span&gt; (NON spegnere il Lirano4)&lt;br/&gt;altrimenti prosegui con la copia di altre basi&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Una cartella non può essere copiata dentro se stessa:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copia non completata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancella file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancellare gli elementi selezionati ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancellazione in corso ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancellazione non completata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ESPLORA
PC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trascina Qui File e Cartelle
Per copiarli nel Lirano4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clicca su &quot;ESPLORA PC&quot; ... e</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Clicca su &lt;span style=&quot; color:#f9bf00;&quot;&gt;&quot;ESPLORA PC&quot;&lt;/span&gt; per scegliere, poi:&lt;/p&gt;&lt;p&gt;le basi da trasferire nel Lirano4&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>IstruzioniTransfer</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;ul style=&quot;margin-top: 0px; margin-bottom: 0px; margin-left: 0px; -qt-list-indent: 1;&quot;&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Esplora il PC e trova le basi da trasferire (file e cartelle)&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;I formati supportati sono: mp3, mid, kar, mf3, mf4, mf5, avi, mpeg, mp4, wmv, mov&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Seleziona la cartella di destinazione all&apos;interno del Lirano4&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Trascina file e cartelle dal PC nella posizione selezionata del Lirano4&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Esegui tutti i trasferimenti desiderati&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Al termine clicca sul tasto &lt;span style=&quot; color:#f9bf00;&quot;&gt;FINE&lt;/span&gt; e il Lirano4 verrà ottimizzato automaticamente&lt;/li&gt;&lt;/ul&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>SELEZIONA LA CARTELLA DI DESTINAZIONE SUL LIRANO4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>INDIETRO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FINE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancella selezionati</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Elimina i file e cartelle selezionate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File non copiati su Lirano4: %1 (spazio esaurito, nome non valido o Lirano4 scollegato)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Elementi non cancellati: %1 (bloccati, senza permesso o Lirano4 scollegato).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Elementi non copiati: %1 (collegamenti a file fuori dalla cartella trascinata, dispositivi o pipe)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
