<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Avanzate</name>
    <message>
        <source>AGGIORNA / RIPRISTINA IL SISTEMA OPERATIVO</source>
        <translation>BETRIEBSSYSTEM AKTUALISIEREN / WIEDERHERSTELLEN</translation>
    </message>
    <message>
        <source>AGGIORNA IL LIRANO CON L&apos; ULTIMA RELEASE DISPONIBILE</source>
        <translation>LIRANO MIT DER NEUESTEN VERSION AKTUALISIEREN</translation>
    </message>
    <message>
        <source>CREA UNA COPIA DI SICUREZZA DELLE TUE BASI</source>
        <translation>SICHERUNGSKOPIE DEINER SONGS ERSTELLEN</translation>
    </message>
    <message>
        <source>RIPRISTINA LA COPIA DI SICUREZZA SUL LIRANO</source>
        <translation>SICHERUNGSKOPIE AUF DEN LIRANO ZURÜCKSPIELEN</translation>
    </message>
    <message>
        <source>REINSTALLA IL SISTEMA OPERATIVO</source>
        <translation>BETRIEBSSYSTEM NEU INSTALLIEREN</translation>
    </message>
    <message>
        <source>REINSTALLA IL SISTEMA OPERATIVO E CANCELLA LE BASI</source>
        <translation>BETRIEBSSYSTEM NEU INSTALLIEREN UND SONGS LÖSCHEN</translation>
    </message>
    <message>
        <source>REINSTALLA IL SISTEMA OPERATIVO E RIPRISTINA LE BASI</source>
        <translation>BETRIEBSSYSTEM NEU INSTALLIEREN UND SONGS WIEDERHERSTELLEN</translation>
    </message>
    <message>
        <source>INDIETRO</source>
        <translation>ZURÜCK</translation>
    </message>
    <message>
        <source>Lirano4 non collegato</source>
        <translation>Lirano4 nicht verbunden</translation>
    </message>
    <message>
        <source>Ricollega Lirano4 alla porta USB</source>
        <translation>Verbinde Lirano4 wieder mit dem USB-Anschluss</translation>
    </message>
</context>
<context>
    <name>Check</name>
    <message>
        <source>AVANTI</source>
        <translation>WEITER</translation>
    </message>
    <message>
        <source>CHECK UP IN CORSO</source>
        <translation>ÜBERPRÜFUNG LÄUFT</translation>
    </message>
    <message>
        <source>CONTROLLO INTEGRITA&apos; SOFTWARE ...</source>
        <translation>PRÜFUNG DER SOFTWARE ...</translation>
    </message>
    <message>
        <source>CONTROLLO SOFTWARE COMPLETATO</source>
        <translation>SOFTWAREPRÜFUNG ABGESCHLOSSEN</translation>
    </message>
    <message>
        <source>Problema rilevato durante il controllo del sistema operativo !!!</source>
        <translation>Bei der Prüfung des Betriebssystems wurde ein Problem gefunden !!!</translation>
    </message>
    <message>
        <source>File di sistema mancanti</source>
        <translation>Fehlende Systemdateien</translation>
    </message>
    <message>
        <source>ATTENZIONE: file di sistema danneggiati o mancanti,

tentare il ripristino ?</source>
        <translation>ACHTUNG: Systemdateien beschädigt oder fehlend,

Wiederherstellung versuchen?</translation>
    </message>
    <message>
        <source>RIPRISTINO DEI FILE DEL SISTEMA OPERATIVO</source>
        <translation>WIEDERHERSTELLUNG DES BETRIEBSSYSTEMS</translation>
    </message>
    <message>
        <source>ATTENZIONE :

NON Spegnere/Riavviare Lirano4 e NON scollegare il cavo USB.

L&apos;operazione potrebbe richiedere qualche minuto.</source>
        <translation>ACHTUNG :

Lirano4 NICHT ausschalten/neu starten und das USB-Kabel NICHT trennen.

Der Vorgang kann einige Minuten dauern.</translation>
    </message>
</context>
<context>
    <name>Connect</name>
    <message>
        <source>Lirano4 NON collegato.</source>
        <translation>Lirano4 ist NICHT verbunden.</translation>
    </message>
    <message>
        <source>Collega Lirano4 al PC tramite il cavo USB.
Accendi Lirano4.</source>
        <translation>Verbinde Lirano4 über das USB-Kabel mit dem PC.
Schalte Lirano4 ein.</translation>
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
        <translation>Optimierung nicht korrekt abgeschlossen</translation>
    </message>
    <message>
        <source>Ottimizzazione completata con successo</source>
        <translation>Optimierung erfolgreich abgeschlossen</translation>
    </message>
    <message>
        <source>Scollegare il Lirano4 dalla porta USB
Spegnerlo e riaccenderlo per completare la procedura</source>
        <translation>Lirano4 vom USB-Anschluss trennen
Aus- und wieder einschalten, um den Vorgang abzuschließen</translation>
    </message>
</context>
<context>
    <name>FirstMenu</name>
    <message>
        <source>GESTIONE E MANUTENZIONE DEL TUO LIRANO4</source>
        <translation>VERWALTUNG UND WARTUNG DEINES LIRANO4</translation>
    </message>
    <message>
        <source>TRASFERISCI LE BASI DAL PC A LIRANO4</source>
        <translation>SONGS VOM PC AUF LIRANO4 ÜBERTRAGEN</translation>
    </message>
    <message>
        <source>OTTIMIZZA L&apos;ARCHVIO DELLE BASI DI LIRANO4</source>
        <translation>SONGARCHIV VON LIRANO4 OPTIMIEREN</translation>
    </message>
    <message>
        <source>AGGIORNA / RIPRISTINA IL SISTEMA OPERATIVO</source>
        <translation>BETRIEBSSYSTEM AKTUALISIEREN / WIEDERHERSTELLEN</translation>
    </message>
    <message>
        <source>Lirano4 non collegato</source>
        <translation>Lirano4 nicht verbunden</translation>
    </message>
    <message>
        <source>Ricollega Lirano4 alla porta USB</source>
        <translation>Verbinde Lirano4 wieder mit dem USB-Anschluss</translation>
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
        <translation>Vorgang abbrechen</translation>
    </message>
    <message>
        <source>Vuoi interrompere le operazioni in corso ?</source>
        <translation>Möchtest du die laufenden Vorgänge abbrechen?</translation>
    </message>
    <message>
        <source>Si</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Operazione in corso</source>
        <translation>Vorgang läuft</translation>
    </message>
    <message>
        <source>Attendi la fine delle operazioni in corso,
oppure premi STOP.</source>
        <translation>Warte, bis die laufenden Vorgänge beendet sind,
oder drücke STOP.</translation>
    </message>
    <message>
        <source>Trasferimento non completato</source>
        <translation>Übertragung nicht abgeschlossen</translation>
    </message>
    <message>
        <source>Prima di poter chiudere il programma,
concludi le operazioni di ottimizzazione cliccando sul tasto &quot;FINE&quot;.</source>
        <translation>Bevor du das Programm schließen kannst,
schließe die Optimierung mit der Taste &quot;ENDE&quot; ab.</translation>
    </message>
    <message>
        <source>Azzeramento HD Lirano4</source>
        <translation>Lirano4-Festplatte zurücksetzen</translation>
    </message>
    <message>
        <source>ATTENZIONE!
Ogni contenuto presente nell&apos; HD verrà cancellato!
Continuare?</source>
        <translation>ACHTUNG!
Der gesamte Inhalt der Lirano4-Festplatte wird gelöscht!
Fortfahren?</translation>
    </message>
    <message>
        <source>Cerco se Lirano4 è connesso via USB...</source>
        <translation>Suche nach Lirano4 am USB-Anschluss...</translation>
    </message>
    <message>
        <source>Scarico l&apos; ultima release dal sito Travox...</source>
        <translation>Lade die neueste Version von der Travox-Website...</translation>
    </message>
    <message>
        <source>Copia dei files dell&apos; aggiornamento...</source>
        <translation>Kopiere die Aktualisierungsdateien...</translation>
    </message>
    <message>
        <source>Copia di backup dei files sul PC...</source>
        <translation>Sicherungskopie der Dateien auf dem PC...</translation>
    </message>
    <message>
        <source>Creazione della copia del sistema operativo...</source>
        <translation>Erstelle eine Kopie des Lirano4-Betriebssystems...</translation>
    </message>
    <message>
        <source>Sto formattando Lirano...</source>
        <translation>Formatiere Lirano4...</translation>
    </message>
    <message>
        <source>Trasferimento del sistema operativo...</source>
        <translation>Übertrage das Lirano4-Betriebssystem...</translation>
    </message>
    <message>
        <source>Ripristino copia di backup sul Lirano...</source>
        <translation>Stelle die Sicherungskopie auf Lirano4 wieder her...</translation>
    </message>
    <message>
        <source>Lettura del contenuto di Lirano...</source>
        <translation>Lese den Inhalt von Lirano4...</translation>
    </message>
    <message>
        <source>File di sistema danneggiati o mancanti</source>
        <translation>Systemdateien beschädigt oder fehlend</translation>
    </message>
    <message>
        <source>ATTENZIONE: file di sistema danneggiati o mancanti, tentare il ripristino?</source>
        <translation>ACHTUNG: Systemdateien beschädigt oder fehlend, Wiederherstellung versuchen?</translation>
    </message>
    <message>
        <source>Lirano4 non è stato trovato</source>
        <translation>Lirano4 wurde am USB-Anschluss nicht gefunden</translation>
    </message>
    <message>
        <source>Spegnere Lirano4 e connetterlo alla porta USB del PC.
Quindi accendere Lirano4 e
quando appare la schermata di connessione sul display di Lirano,
cliccare ancora su START</source>
        <translation>Lirano4 ausschalten und mit dem USB-Anschluss des PCs verbinden.
Dann Lirano4 einschalten und,
sobald die Verbindungsanzeige auf dem Display von Lirano4 erscheint,
erneut auf START klicken</translation>
    </message>
    <message>
        <source>Errore di formattazione</source>
        <translation>Formatierungsfehler</translation>
    </message>
    <message>
        <source>C&apos;è stato un errore durante la formattazione di Lirano4.
Spegnere Lirano4 e connetterlo alla porta USB del PC.
Quindi accendere Lirano4 e
quando appare la schermata di connessione sul display di Lirano,
cliccare ancora su START</source>
        <translation>Beim Formatieren von Lirano4 ist ein Fehler aufgetreten.
Lirano4 ausschalten und mit dem USB-Anschluss des PCs verbinden.
Dann Lirano4 einschalten und,
sobald die Verbindungsanzeige auf dem Display von Lirano4 erscheint,
erneut auf START klicken</translation>
    </message>
    <message>
        <source>Errore durante il BackUp</source>
        <translation>Fehler bei der Sicherung</translation>
    </message>
    <message>
        <source>C&apos;è stato durante il salvataggio delle basi.
Operazione annullata</source>
        <translation>Fehler beim Sichern der Songs.
Vorgang abgebrochen</translation>
    </message>
    <message>
        <source>Errore durante il Restore</source>
        <translation>Fehler bei der Wiederherstellung</translation>
    </message>
    <message>
        <source>C&apos;è stato durante il ripristino delle basi.
Operazione annullata</source>
        <translation>Fehler beim Wiederherstellen der Songs.
Vorgang abgebrochen</translation>
    </message>
    <message>
        <source>Fine operazioni</source>
        <translation>Vorgänge beendet</translation>
    </message>
    <message>
        <source>Installazione terminata.
Spegnere il Lirano e scollegare dal PC e riaccendere Lirano.
Se viene chiesto di riavviare, spegnere e accendere
finchè non appare la lista delle canzoni.</source>
        <translation>Installation abgeschlossen.
Lirano ausschalten, vom PC trennen und wieder einschalten.
Wenn ein Neustart verlangt wird, aus- und einschalten,
bis die Songliste erscheint.</translation>
    </message>
    <message>
        <source>Download Error </source>
        <translation>Download-Fehler </translation>
    </message>
    <message>
        <source>C&apos;è stato un errore durante il download dell&apos; aggiornamento di Lirano
Riprovare più tardi</source>
        <translation>Beim Herunterladen der Lirano-Aktualisierung ist ein Fehler aufgetreten
Bitte später erneut versuchen</translation>
    </message>
    <message>
        <source>Aggiornamento scaricato.
Spegnere il Lirano e scollegare dal PC e riaccendere Lirano.
Se viene chiesto di riavviare, spegnere e accendere
finchè non appare la lista delle canzoni.</source>
        <translation>Aktualisierung heruntergeladen.
Lirano ausschalten, vom PC trennen und wieder einschalten.
Wenn ein Neustart verlangt wird, aus- und einschalten,
bis die Songliste erscheint.</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>ERRORE</source>
        <translation>FEHLER</translation>
    </message>
    <message>
        <source>Fatto</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Trovati alcuni files</source>
        <translation>Einige Dateien gefunden</translation>
    </message>
    <message>
        <source>ATTENZIONE! Il contenuto della cartella di destinazione verrà cancellato.

Vuoi continuare ?</source>
        <translation>ACHTUNG! Der Inhalt des Zielordners wird gelöscht.

Möchtest du fortfahren ?</translation>
    </message>
    <message>
        <source>BackUp</source>
        <translation>Sicherung</translation>
    </message>
    <message>
        <source>Saranno copiati %1 files

Vuoi continuare ?</source>
        <translation>Es werden %1 Dateien kopiert.

Möchtest du fortfahren ?</translation>
    </message>
    <message>
        <source>File Esistente</source>
        <translation>Vorhandene Datei</translation>
    </message>
    <message>
        <source>Il File
</source>
        <translation>Die Datei
</translation>
    </message>
    <message>
        <source>
Esiste già. Vuoi sostituirlo?</source>
        <translation>
existiert bereits. Möchtest du sie ersetzen?</translation>
    </message>
    <message>
        <source>Si,Tutti</source>
        <translation>Ja, alle</translation>
    </message>
    <message>
        <source>Errore sulla copia</source>
        <translation>Kopierfehler</translation>
    </message>
    <message>
        <source>
on è stato copiato. Vuoi continuare a copiare?</source>
        <translation>
wurde nicht kopiert. Möchtest du mit dem Kopieren fortfahren?</translation>
    </message>
    <message>
        <source>Cancellazione Drive</source>
        <translation>Laufwerk löschen</translation>
    </message>
    <message>
        <source>ATTENZIONE: Il drive </source>
        <translation>ACHTUNG: Das Laufwerk </translation>
    </message>
    <message>
        <source> verrà cancellato.
Vuoi continuare?</source>
        <translation> wird gelöscht.
Möchtest du fortfahren?</translation>
    </message>
    <message>
        <source>Procedura terminata in modo inaspettato.
Provare a reinstallare il sistema operativo.</source>
        <translation>Der Vorgang wurde unerwartet beendet.
Versuche, das Betriebssystem neu zu installieren.</translation>
    </message>
    <message>
        <source>Scegli una cartella per il salvataggio dei files</source>
        <translation>Wähle einen Ordner zum Speichern der Dateien</translation>
    </message>
    <message>
        <source>Scegli cartella da cui prendere i files salvati</source>
        <translation>Wähle den Ordner mit den gespeicherten Dateien</translation>
    </message>
    <message>
        <source>Il disco di Lirano4 è in sola lettura (protetto da scrittura): non è stato modificato nulla.</source>
        <translation>Der Datenträger von Lirano4 ist schreibgeschützt: es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>Il file %1 è bloccato e non può essere sostituito: non è stato modificato nulla.</source>
        <translation>Die Datei %1 ist gesperrt und kann nicht ersetzt werden: es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>La cartella LIRANO4 trovata è una cartella di un altro disco, non il disco di Lirano4: non è stato cancellato nulla.</source>
        <translation>Der gefundene Ordner LIRANO4 ist ein Ordner auf einem anderen Datenträger, nicht der Datenträger von Lirano4: es wurde nichts gelöscht.</translation>
    </message>
    <message>
        <source>Il disco di Lirano4 è collegato al PC in più di una cartella: non è stato cancellato nulla.</source>
        <translation>Der Datenträger von Lirano4 ist am PC in mehr als einem Ordner eingebunden: es wurde nichts gelöscht.</translation>
    </message>
    <message>
        <source>Il disco trovato non è il disco di Lirano4: non è stato cancellato nulla.</source>
        <translation>Der gefundene Datenträger ist nicht der Datenträger von Lirano4: es wurde nichts gelöscht.</translation>
    </message>
    <message>
        <source>Il disco di destinazione è pieno: liberare spazio o scegliere un altro disco e ripetere il backup.</source>
        <translation>Der Zieldatenträger ist voll: Speicherplatz freigeben oder einen anderen Datenträger wählen und die Sicherung wiederholen.</translation>
    </message>
    <message>
        <source>Il server non ha inviato dati per %1 secondi: download interrotto.</source>
        <translation>Der Server hat %1 Sekunden lang keine Daten gesendet: Download abgebrochen.</translation>
    </message>
    <message>
        <source>La cartella scelta è sul disco di Lirano4 (o lo contiene): scegliere una cartella del computer.</source>
        <translation>Der gewählte Ordner liegt auf der Festplatte des Lirano4 (oder enthält sie): wähle einen Ordner des Computers.</translation>
    </message>
    <message>
        <source>Il disco di Lirano4 è pieno: liberare spazio sul Lirano4 e ripetere l&apos;operazione.</source>
        <translation>Die Festplatte des Lirano4 ist voll: schaffe Platz auf dem Lirano4 und wiederhole den Vorgang.</translation>
    </message>
    <message>
        <source>Una cartella non può essere letta: %1</source>
        <translation>Ein Ordner kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>%1 file messi sul disco dal computer stesso, non dall&apos;utente, non sono stati copiati (%2).</source>
        <translation>%1 Dateien, die der Computer selbst und nicht der Benutzer auf die Festplatte gelegt hat, wurden nicht kopiert (%2).</translation>
    </message>
    <message>
        <source>%1 collegamenti o file speciali non sono stati copiati: non sono file (%2).</source>
        <translation>%1 Verknüpfungen oder Sonderdateien wurden nicht kopiert: es sind keine Dateien (%2).</translation>
    </message>
    <message>
        <source>%1 elementi delle aree di sistema di Lirano4 nella cartella non sono stati ripristinati: il sistema arriva solo dall&apos;installazione (%2).</source>
        <translation>%1 Elemente der Systembereiche des Lirano4 im Ordner wurden nicht wiederhergestellt: das System kommt nur aus der Installation (%2).</translation>
    </message>
    <message>
        <source>manca nella copia</source>
        <translation>fehlt in der Sicherung</translation>
    </message>
    <message>
        <source>nella copia non è una cartella</source>
        <translation>in der Sicherung kein Ordner</translation>
    </message>
    <message>
        <source>nella copia non è un file</source>
        <translation>in der Sicherung keine Datei</translation>
    </message>
    <message>
        <source>dimensione diversa (%1 byte sul Lirano4, %2 nella copia)</source>
        <translation>andere Größe (%1 Bytes auf dem Lirano4, %2 in der Sicherung)</translation>
    </message>
    <message>
        <source>contenuto diverso dal byte %1</source>
        <translation>anderer Inhalt ab Byte %1</translation>
    </message>
    <message>
        <source>Verifica della copia di backup...</source>
        <translation>Sicherung wird geprüft...</translation>
    </message>
    <message>
        <source>La copia di backup non può essere letta.</source>
        <translation>Die Sicherung kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>La copia di backup non corrisponde al Lirano4: il file %1 (%2).</source>
        <translation>Die Sicherung stimmt nicht mit dem Lirano4 überein: die Datei %1 (%2).</translation>
    </message>
</context>
<context>
    <name>Ottimizza</name>
    <message>
        <source>Ottimizzazione non completata</source>
        <translation>Optimierung nicht abgeschlossen</translation>
    </message>
    <message>
        <source>Il disco del Lirano4 è in sola lettura: nessun file è stato modificato.</source>
        <translation>Der Datenträger des Lirano4 ist schreibgeschützt: keine Datei wurde geändert.</translation>
    </message>
    <message>
        <source>Il Lirano4 è stato scollegato durante l&apos;ottimizzazione. Ricollegalo e riesegui la procedura: il lavoro interrotto viene completato.</source>
        <translation>Der Lirano4 wurde während der Optimierung getrennt. Schließ ihn wieder an und führe den Vorgang erneut aus: die unterbrochene Arbeit wird abgeschlossen.</translation>
    </message>
    <message>
        <source>File non spostati o non cancellati: %1 (spazio esaurito o file bloccati)</source>
        <translation>Nicht verschobene oder nicht gelöschte Dateien: %1 (Datenträger voll oder gesperrte Dateien)</translation>
    </message>
    <message>
        <source>Seleziona le operazioni che desideri effettuare:</source>
        <translation>Wähle die gewünschten Schritte aus:</translation>
    </message>
    <message>
        <source>OTTIMIZZA</source>
        <translation>OPTIMIEREN</translation>
    </message>
    <message>
        <source>INDIETRO</source>
        <translation>ZURÜCK</translation>
    </message>
    <message>
        <source>Ottimizzazione completa</source>
        <translation>Vollständige Optimierung</translation>
    </message>
    <message>
        <source>Esegue tutte le operazioni sotto elencate.</source>
        <translation>Führt alle unten aufgeführten Schritte aus.</translation>
    </message>
    <message>
        <source>Cancella file non supportati</source>
        <translation>Nicht unterstützte Dateien löschen</translation>
    </message>
    <message>
        <source>Cancella tutti i file non supportati dalla memoria di Lirano4, i formati supportati sono: jpg,png,bmp,mp3,mid,kar,mf3,mf4,mf5.</source>
        <translation>Löscht alle nicht unterstützten Dateien aus dem Speicher des Lirano4, unterstützte Formate sind: jpg, png, bmp, mp3, mid, kar, mf3, mf4, mf5.</translation>
    </message>
    <message>
        <source>Sposta immagini e video</source>
        <translation>Bilder und Videos
verschieben</translation>
    </message>
    <message>
        <source>Sposta tutti i video e le immagini presenti nella memoria di Lirano4, nelle cartelle &quot;Videos&quot; e &quot;Images&quot;.</source>
        <translation>Verschiebt alle Videos und Bilder im Speicher des Lirano4 in die Ordner &quot;Videos&quot; und &quot;Images&quot;.</translation>
    </message>
    <message>
        <source>Suddividi le basi in cartelle</source>
        <translation>Songs auf Ordner
aufteilen</translation>
    </message>
    <message>
        <source>Le cartelle contenenti più di 1000 basi verranno suddivise in cartelle ordinate secondo il titolo delle canzoni.</source>
        <translation>Ordner mit mehr als 1000 Songs werden in Unterordner aufgeteilt, geordnet nach den Songtiteln.</translation>
    </message>
    <message>
        <source>Crea database</source>
        <translation>Datenbank erstellen</translation>
    </message>
    <message>
        <source>Crea il database delle canzoni prelevando le informazioni dai file, migliora i risultati delle ricerche</source>
        <translation>Erstellt die Songdatenbank aus den Angaben in den Dateien und verbessert so die Suchergebnisse</translation>
    </message>
    <message>
        <source>Scansione cartelle in corso...</source>
        <translation>Ordner werden durchsucht...</translation>
    </message>
    <message>
        <source>Cancellazione file non supportati...</source>
        <translation>Nicht unterstützte Dateien werden gelöscht...</translation>
    </message>
    <message>
        <source>Operazione completata</source>
        <translation>Vorgang abgeschlossen</translation>
    </message>
    <message>
        <source>Spostamento immagini...</source>
        <translation>Bilder werden verschoben...</translation>
    </message>
    <message>
        <source>Spostamento video...</source>
        <translation>Videos werden verschoben...</translation>
    </message>
    <message>
        <source>Caricamento risorse...</source>
        <translation>Ressourcen werden geladen...</translation>
    </message>
    <message>
        <source>Ottimizzazione cartelle </source>
        <translation>Ordner werden optimiert </translation>
    </message>
    <message>
        <source>Ricerca dei titoli nei brani</source>
        <translation>Titel in den Songs werden gesucht</translation>
    </message>
    <message>
        <source>Organizzazione in sottocartelle</source>
        <translation>Aufteilung in Unterordner</translation>
    </message>
    <message>
        <source>Errore</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Database non creato</source>
        <translation>Datenbank nicht erstellt</translation>
    </message>
    <message>
        <source>Caricamento dati in corso...</source>
        <translation>Daten werden geladen...</translation>
    </message>
    <message>
        <source>Creazione database in corso...</source>
        <translation>Datenbank wird erstellt...</translation>
    </message>
</context>
<context>
    <name>PlayerClaim</name>
    <message>
        <source>Lirano4 è già in uso da un&apos;altra operazione (di questo programma, di un&apos;altra sua finestra o del comando lirano4): attendere che finisca e riprovare. Non è stato modificato nulla.</source>
        <translation>Lirano4 wird bereits von einem anderen Vorgang verwendet (dieses Programms, eines anderen seiner Fenster oder des Befehls lirano4): warte, bis er beendet ist, und versuche es erneut. Es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>La cartella LIRANO4 trovata è una cartella di un altro disco, non il disco di Lirano4: non è stato modificato nulla.</source>
        <translation>Der gefundene Ordner LIRANO4 ist ein Ordner eines anderen Datenträgers, nicht der Datenträger des Lirano4: es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>La cartella LIRANO4 trovata non è il disco di Lirano4 (è sul disco del sistema o non si sa su quale disco sia): non è stato modificato nulla.</source>
        <translation>Der gefundene Ordner LIRANO4 ist nicht der Datenträger des Lirano4 (er liegt auf dem Systemdatenträger, oder es ist nicht festzustellen, auf welchem Datenträger): es wurde nichts geändert.</translation>
    </message>
</context>
<context>
    <name>Transfer</name>
    <message>
        <source>Lirano4 scollegato: la copia è stata interrotta. Ricollegalo e trascina di nuovo i file: quelli già copiati restano sul Lirano4.</source>
        <translation>Lirano4 getrennt: das Kopieren wurde unterbrochen. Schließ ihn wieder an und zieh die Dateien erneut herüber: die bereits kopierten bleiben auf dem Lirano4.</translation>
    </message>
    <message>
        <source>Il disco del Lirano4 è in sola lettura: nessun file è stato copiato.</source>
        <translation>Der Datenträger des Lirano4 ist schreibgeschützt: keine Datei wurde kopiert.</translation>
    </message>
    <message>
        <source>Il disco del Lirano4 è in sola lettura: nessun elemento è stato cancellato.</source>
        <translation>Der Datenträger des Lirano4 ist schreibgeschützt: kein Element wurde gelöscht.</translation>
    </message>
    <message>
        <source>File esistente</source>
        <translation>Vorhandene Datei</translation>
    </message>
    <message>
        <source>Il File </source>
        <translation>Die Datei </translation>
    </message>
    <message>
        <source>

E&apos; già esistente. Sovrascrivo ?</source>
        <translation>

Existiert bereits. Überschreiben ?</translation>
    </message>
    <message>
        <source>Si</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Si,Tutti</source>
        <translation>Ja, alle</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>No,Tutti</source>
        <translation>Nein, alle</translation>
    </message>
    <message>
        <source>Conteggio numero file da trasferire ...</source>
        <translation>Zähle die zu übertragenden Dateien ...</translation>
    </message>
    <message>
        <source>Copia di %1 file su Lirano4 in corso ...</source>
        <translation>Kopiere %1 Dateien auf den Lirano4 ...</translation>
    </message>
    <message>
        <source>Scrittura sul Lirano4 in corso ...</source>
        <translation>Schreibe auf den Lirano4 ...</translation>
    </message>
    <message>
        <source>Se hai terminato clicca su FINE</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wenn du fertig bist, klicke auf &lt;span style=&quot; color:#f9bf00;&quot;&gt;&quot;ENDE&quot;&lt;/span&gt; (den Lirano4 NICHT ausschalten)&lt;br/&gt;sonst kopiere weitere Songs&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Una cartella non può essere copiata dentro se stessa:</source>
        <translation>Ein Ordner kann nicht in sich selbst kopiert werden:</translation>
    </message>
    <message>
        <source>Copia non completata</source>
        <translation>Kopieren nicht abgeschlossen</translation>
    </message>
    <message>
        <source>Cancella file</source>
        <translation>Dateien löschen</translation>
    </message>
    <message>
        <source>Cancellare gli elementi selezionati ?</source>
        <translation>Ausgewählte Elemente löschen ?</translation>
    </message>
    <message>
        <source>Cancellazione in corso ...</source>
        <translation>Löschen läuft ...</translation>
    </message>
    <message>
        <source>Cancellazione non completata</source>
        <translation>Löschen nicht abgeschlossen</translation>
    </message>
    <message>
        <source>ESPLORA
PC</source>
        <translation>PC
DURCHSUCHEN</translation>
    </message>
    <message>
        <source>Trascina Qui File e Cartelle
Per copiarli nel Lirano4</source>
        <translation>Dateien und Ordner hierher ziehen,
um sie auf den Lirano4 zu kopieren</translation>
    </message>
    <message>
        <source>Clicca su &quot;ESPLORA PC&quot; ... e</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Klicke auf &lt;span style=&quot; color:#f9bf00;&quot;&gt;&quot;PC DURCHSUCHEN&quot;&lt;/span&gt; und wähle dann:&lt;/p&gt;&lt;p&gt;die Songs, die auf den Lirano4 sollen&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>IstruzioniTransfer</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;ul style=&quot;margin-top: 0px; margin-bottom: 0px; margin-left: 0px; -qt-list-indent: 1;&quot;&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Durchsuche den PC nach den Songs, die übertragen werden sollen (Dateien und Ordner)&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Unterstützte Formate: mp3, mid, kar, mf3, mf4, mf5, avi, mpeg, mp4, wmv, mov&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Wähle den Zielordner im Lirano4&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Ziehe Dateien und Ordner vom PC an die gewählte Stelle im Lirano4&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Führe alle gewünschten Übertragungen durch&lt;/li&gt;&lt;li style=&quot; margin-top:6px;&quot;&gt;Klicke am Ende auf die Taste &lt;span style=&quot; color:#f9bf00;&quot;&gt;ENDE&lt;/span&gt;, dann wird der Lirano4 automatisch optimiert&lt;/li&gt;&lt;/ul&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>SELEZIONA LA CARTELLA DI DESTINAZIONE SUL LIRANO4</source>
        <translation>ZIELORDNER AUF DEM LIRANO4 WÄHLEN</translation>
    </message>
    <message>
        <source>INDIETRO</source>
        <translation>ZURÜCK</translation>
    </message>
    <message>
        <source>FINE</source>
        <translation>ENDE</translation>
    </message>
    <message>
        <source>Cancella selezionati</source>
        <translation>Auswahl löschen</translation>
    </message>
    <message>
        <source>Elimina i file e cartelle selezionate</source>
        <translation>Ausgewählte Dateien und Ordner löschen</translation>
    </message>
    <message>
        <source>File non copiati su Lirano4: %1 (spazio esaurito, nome non valido o Lirano4 scollegato)</source>
        <translation>Nicht auf den Lirano4 kopierte Dateien: %1 (Speicher voll, ungültiger Name oder Lirano4 getrennt)</translation>
    </message>
    <message>
        <source>Elementi non cancellati: %1 (bloccati, senza permesso o Lirano4 scollegato).</source>
        <translation>Nicht gelöschte Elemente: %1 (gesperrt, keine Berechtigung oder Lirano4 getrennt).</translation>
    </message>
    <message>
        <source>Elementi non copiati: %1 (collegamenti a file fuori dalla cartella trascinata, dispositivi o pipe)</source>
        <translation>Nicht kopierte Elemente: %1 (Verknüpfungen zu Dateien außerhalb des abgelegten Ordners, Geräte oder Pipes)</translation>
    </message>
</context>
</TS>
