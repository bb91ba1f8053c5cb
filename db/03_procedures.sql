/* Stored procedures: record and operator locks, per-day check of a leave request. */

SET TERM ^ ;

/* Grants (SPERREN "1") and releases (SPERREN "0") a lock and answers one row.
   ERRCODE 0   granted / released. For an operator session ADATUM is the
               reference time of the session (whole seconds), which the
               client passes back as DATUM on every later call.
           1   operator session (DATEI "$BEDIENER$") already held: computer
               and reference time of the holder
           2   DATUM is not the reference time of the session of the operator:
               another program instance has taken the operator over
           3   record locked by another operator: holder, computer, since when
           4   release of a lock that no longer exists (or is not ours)
   Times are compared to the second, as the client keeps them.
   No session row for the operator means nobody checks the reference time. */
CREATE PROCEDURE QOR_LOCK20 (
  DATEI      VARCHAR(64),
  REFERENZ   VARCHAR(250),
  BEDIENER   VARCHAR(100),
  RECHNER    VARCHAR(100),
  DATUM      DATE,
  SPERREN    VARCHAR(5))
RETURNS (
  ERRCODE    INTEGER,
  ABEDIENER  VARCHAR(100),
  ARECHNER   VARCHAR(100),
  ADATUM     DATE)
AS
DECLARE VARIABLE JETZT DATE;
DECLARE VARIABLE GEFUNDEN INTEGER;
DECLARE VARIABLE S_BEDIENER VARCHAR(100);
DECLARE VARIABLE S_RECHNER VARCHAR(100);
DECLARE VARIABLE S_DATUM DATE;
BEGIN
  ERRCODE = 0;
  JETZT = CURRENT_TIMESTAMP;
  JETZT = DATEADD(-EXTRACT(MILLISECOND FROM JETZT) MILLISECOND TO JETZT);

  IF (DATEI <> '$BEDIENER$') THEN
  BEGIN
    GEFUNDEN = 0;
    SELECT 1, L.BEDIENER, L.RECHNER, L.DATUM FROM LOCKING L
      WHERE L.DATEI = '$BEDIENER$' AND L.REFERENZ = :BEDIENER
      INTO :GEFUNDEN, :S_BEDIENER, :S_RECHNER, :S_DATUM;
    IF (GEFUNDEN = 1 AND (DATUM IS NULL OR S_DATUM IS NULL OR
        ABS(DATEDIFF(MILLISECOND FROM S_DATUM TO DATUM)) >= 500)) THEN
    BEGIN
      ERRCODE = 2;
      ABEDIENER = S_BEDIENER;
      ARECHNER = S_RECHNER;
      ADATUM = S_DATUM;
      SUSPEND;
      EXIT;
    END
  END

  GEFUNDEN = 0;
  SELECT 1, L.BEDIENER, L.RECHNER, L.DATUM FROM LOCKING L
    WHERE L.DATEI = :DATEI AND L.REFERENZ = :REFERENZ
    INTO :GEFUNDEN, :ABEDIENER, :ARECHNER, :ADATUM;

  IF (TRIM(SPERREN) = '1') THEN
  BEGIN
    IF (GEFUNDEN = 1) THEN
    BEGIN
      IF (DATEI = '$BEDIENER$') THEN
        ERRCODE = 1;
      ELSE IF (ABEDIENER IS DISTINCT FROM BEDIENER) THEN
        ERRCODE = 3;
      /* else: the operator locks a record it already holds, nothing to do */
    END
    ELSE
    BEGIN
      ABEDIENER = BEDIENER;
      ARECHNER = RECHNER;
      ADATUM = JETZT;
      BEGIN
        INSERT INTO LOCKING (DATEI, REFERENZ, BEDIENER, RECHNER, DATUM)
          VALUES (:DATEI, :REFERENZ, :BEDIENER, :RECHNER, :JETZT);
        WHEN SQLCODE -803 DO
        BEGIN
          /* Another caller committed the same lock since the read above:
             answer with its holder. Still invisible (not committed): the
             unique-key error goes to the caller. */
          GEFUNDEN = 0;
          SELECT 1, L.BEDIENER, L.RECHNER, L.DATUM FROM LOCKING L
            WHERE L.DATEI = :DATEI AND L.REFERENZ = :REFERENZ
            INTO :GEFUNDEN, :ABEDIENER, :ARECHNER, :ADATUM;
          IF (GEFUNDEN = 0) THEN
            EXCEPTION;
          IF (DATEI = '$BEDIENER$') THEN
            ERRCODE = 1;
          ELSE IF (ABEDIENER IS DISTINCT FROM BEDIENER) THEN
            ERRCODE = 3;
        END
      END
    END
  END
  ELSE
  BEGIN
    IF (GEFUNDEN = 0) THEN
      ERRCODE = 4;
    ELSE IF (DATEI = '$BEDIENER$' AND (DATUM IS NULL OR ADATUM IS NULL OR
             ABS(DATEDIFF(MILLISECOND FROM ADATUM TO DATUM)) >= 500)) THEN
      ERRCODE = 2;
    ELSE IF (DATEI <> '$BEDIENER$' AND ABEDIENER IS DISTINCT FROM BEDIENER) THEN
      ERRCODE = 4;
    ELSE
      DELETE FROM LOCKING L WHERE L.DATEI = :DATEI AND L.REFERENZ = :REFERENZ;
  END
  SUSPEND;
END^

/* One row per day from ABDATUM to BISDATUM for the leave request A_GUID of
   PERSONALNR:
   FEIERTAG "1"  a counting holiday of every branch (CM_FEIERTAG FILIALE 0, OK "1")
   BUCHEN   "0"  nothing to book: holiday, no day model or a model without target time
            "1"  bookable
            "2"  bookable, but some group of the person would fall below its
                 minimum staffing: of its members on that day, without the
                 requester, too few remain who have neither a whole-day booking
                 (VON = 30.12.1899) nor another submitted or approved request
                 covering the day.
   ZEITART is not needed for the check. */
CREATE PROCEDURE ZT_MG_CHECKANTRAG (
  PERSONALNR  INTEGER,
  ABDATUM     DATE,
  BISDATUM    DATE,
  ZEITART     VARCHAR(10),
  A_GUID      VARCHAR(36))
RETURNS (
  DATUM       DATE,
  BUCHEN      VARCHAR(1),
  FEIERTAG    VARCHAR(1))
AS
DECLARE VARIABLE TAG DATE;
DECLARE VARIABLE LETZTER DATE;
DECLARE VARIABLE SOLL INTEGER;
DECLARE VARIABLE G_GUID VARCHAR(36);
DECLARE VARIABLE MINIMUM INTEGER;
DECLARE VARIABLE ANWESEND INTEGER;
BEGIN
  IF (ABDATUM IS NULL OR BISDATUM IS NULL) THEN
    EXIT;
  TAG = CAST(EXTRACT(YEAR FROM ABDATUM) || '-' || EXTRACT(MONTH FROM ABDATUM) || '-' ||
             EXTRACT(DAY FROM ABDATUM) AS DATE);
  LETZTER = CAST(EXTRACT(YEAR FROM BISDATUM) || '-' || EXTRACT(MONTH FROM BISDATUM) || '-' ||
                 EXTRACT(DAY FROM BISDATUM) AS DATE);
  WHILE (TAG <= LETZTER) DO
  BEGIN
    DATUM = TAG;
    FEIERTAG = '0';
    BUCHEN = '1';
    IF (EXISTS (SELECT 1 FROM CM_FEIERTAG F
                WHERE F.DATUM = :TAG AND F.FILIALE = 0 AND F.OK = '1')) THEN
      FEIERTAG = '1';

    SOLL = NULL;
    SELECT T.SOLLZEIT FROM ZT_KALENDER K JOIN ZT_TM T ON T.GUID = K.TM_GUID
      WHERE K.PERSONALNR = :PERSONALNR AND K.DATUM = :TAG
      INTO :SOLL;

    IF (FEIERTAG = '1' OR COALESCE(SOLL, 0) <= 0) THEN
      BUCHEN = '0';
    ELSE
      FOR SELECT G.GUID, G.MINIMALBESETZUNG FROM ZT_MG G
          WHERE G.SATZART = 'A' AND G.MINIMALBESETZUNG > 0
            AND EXISTS (SELECT 1 FROM ZT_MG M
                        WHERE M.PARENT = G.GUID AND M.SATZART = 'B'
                          AND M.PERSONALNR = :PERSONALNR
                          AND (M.ABDATUM IS NULL OR M.ABDATUM < :TAG + 1)
                          AND (M.BISDATUM IS NULL OR M.BISDATUM >= :TAG))
          INTO :G_GUID, :MINIMUM
      DO
      BEGIN
        SELECT COUNT(DISTINCT M.PERSONALNR) FROM ZT_MG M
          WHERE M.PARENT = :G_GUID AND M.SATZART = 'B'
            AND M.PERSONALNR <> :PERSONALNR
            AND (M.ABDATUM IS NULL OR M.ABDATUM < :TAG + 1)
            AND (M.BISDATUM IS NULL OR M.BISDATUM >= :TAG)
            AND NOT EXISTS (SELECT 1 FROM ZT_BUCHUNG B
                            WHERE B.PERSONALNR = M.PERSONALNR
                              AND B.DATUM >= :TAG AND B.DATUM < :TAG + 1
                              AND B.VON = '1899-12-30')
            AND NOT EXISTS (SELECT 1 FROM ZT_ANTRAG A
                            WHERE A.PERSONALNR = M.PERSONALNR
                              AND A.STATUS IN (1, 2)
                              AND A.GUID IS DISTINCT FROM :A_GUID
                              AND A.VON < :TAG + 1 AND A.BIS >= :TAG)
          INTO :ANWESEND;
        IF (ANWESEND < MINIMUM) THEN
          BUCHEN = '2';
      END
    SUSPEND;
    TAG = TAG + 1;
  END
END^

SET TERM ; ^

COMMIT;
