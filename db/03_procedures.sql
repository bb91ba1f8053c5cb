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
   BUCHEN   "0"  nothing to book: holiday, no day model or a model without target
                 time, or leave bookings of other requests of the requester
                 (VON = BIS = 30.12.1899, time type of class "U") fill the whole
                 day. A half day (AUTOBUCHTYP 2) fills half of it.
            "1"  bookable
            "2"  bookable, but some group of the person would fall below its
                 minimum staffing: of its members on that day, without the
                 requester, too few remain who have neither a whole-day booking
                 (VON = 30.12.1899) nor another submitted or approved request
                 covering the day.
   ZEITART is not needed for the check.

   The work is bounded by the rows read, not by days times members: per group
   the memberships are read once into a difference array (five digits per
   day, offset 50000) and the absences come counted per day from one grouped
   select, both summed up in one pass over the days. The range is worked in
   pieces of at most 1000 days, within the depth of a recursive select. */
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
DECLARE VARIABLE ERSTER DATE;
DECLARE VARIABLE ENDE DATE;
DECLARE VARIABLE TAG0 DATE;
DECLARE VARIABLE LETZTER DATE;
DECLARE VARIABLE TAG DATE;
DECLARE VARIABLE N INTEGER;
DECLARE VARIABLE I INTEGER;
DECLARE VARIABLE K INTEGER;
DECLARE VARIABLE W INTEGER;
DECLARE VARIABLE V INTEGER;
DECLARE VARIABLE ERG VARCHAR(1000);
DECLARE VARIABLE AKTIV VARCHAR(1000);
DECLARE VARIABLE DIFF VARCHAR(5010);
DECLARE VARIABLE G_GUID VARCHAR(36);
DECLARE VARIABLE MINIMUM INTEGER;
DECLARE VARIABLE ANWESEND INTEGER;
DECLARE VARIABLE P INTEGER;
DECLARE VARIABLE AB DATE;
DECLARE VARIABLE BI DATE;
DECLARE VARIABLE A INTEGER;
DECLARE VARIABLE E INTEGER;
DECLARE VARIABLE CUR_P INTEGER;
DECLARE VARIABLE CUR_A INTEGER;
DECLARE VARIABLE CUR_E INTEGER;
DECLARE VARIABLE ABW_I INTEGER;
DECLARE VARIABLE ABW_N INTEGER;
DECLARE VARIABLE ABWESEND INTEGER;
DECLARE VARIABLE FERTIG INTEGER;
DECLARE VARIABLE FT_DATUM DATE;
DECLARE VARIABLE KAL_DATUM DATE;
DECLARE VARIABLE KAL_SOLL INTEGER;
DECLARE VARIABLE SOLL INTEGER;
DECLARE C_MG CURSOR FOR (
  SELECT M.PERSONALNR, M.ABDATUM, M.BISDATUM FROM ZT_MG M
    WHERE M.PARENT = :G_GUID AND M.SATZART = 'B' AND M.PERSONALNR <> :PERSONALNR
      AND (M.ABDATUM IS NULL OR M.ABDATUM < :LETZTER + 1)
      AND (M.BISDATUM IS NULL OR M.BISDATUM >= :TAG0)
    ORDER BY M.PERSONALNR, M.ABDATUM);
DECLARE C_ABW CURSOR FOR (
  WITH RECURSIVE R AS (
      SELECT M.PERSONALNR AS P,
             CAST(MAXVALUE(FLOOR(Q.VON - :TAG0), COALESCE(FLOOR(M.ABDATUM - :TAG0), 0), 0) AS INTEGER) AS I,
             CAST(MINVALUE(FLOOR(Q.BIS - :TAG0), COALESCE(FLOOR(M.BISDATUM - :TAG0), :N), :N) AS INTEGER) AS E
        FROM ZT_MG M JOIN ZT_ANTRAG Q ON Q.PERSONALNR = M.PERSONALNR
        WHERE M.PARENT = :G_GUID AND M.SATZART = 'B' AND M.PERSONALNR <> :PERSONALNR
          AND Q.STATUS IN (1, 2) AND Q.GUID IS DISTINCT FROM :A_GUID
          AND Q.VON < :LETZTER + 1 AND Q.BIS >= :TAG0
      UNION ALL
      SELECT R.P, CAST(R.I + 1 AS INTEGER), R.E FROM R WHERE R.I < R.E)
  SELECT X.I, COUNT(DISTINCT X.P) AS ANZAHL FROM (
      SELECT R.P, R.I FROM R WHERE R.I <= R.E
      UNION ALL
      SELECT M.PERSONALNR, CAST(FLOOR(B.DATUM - :TAG0) AS INTEGER) AS I FROM ZT_MG M
        JOIN ZT_BUCHUNG B ON B.PERSONALNR = M.PERSONALNR
        WHERE M.PARENT = :G_GUID AND M.SATZART = 'B' AND M.PERSONALNR <> :PERSONALNR
          AND B.DATUM >= :TAG0 AND B.DATUM < :LETZTER + 1 AND B.VON = '1899-12-30'
          AND FLOOR(B.DATUM - :TAG0) >= COALESCE(FLOOR(M.ABDATUM - :TAG0), 0)
          AND FLOOR(B.DATUM - :TAG0) <= COALESCE(FLOOR(M.BISDATUM - :TAG0), :N)) X
    GROUP BY X.I
    ORDER BY X.I);
DECLARE C_FT CURSOR FOR (
  SELECT F.DATUM FROM CM_FEIERTAG F
    WHERE F.DATUM >= :TAG0 AND F.DATUM <= :LETZTER AND F.FILIALE = 0 AND F.OK = '1'
    ORDER BY F.DATUM);
DECLARE C_KAL CURSOR FOR (
  SELECT K.DATUM, T.SOLLZEIT FROM ZT_KALENDER K JOIN ZT_TM T ON T.GUID = K.TM_GUID
    WHERE K.PERSONALNR = :PERSONALNR AND K.DATUM >= :TAG0 AND K.DATUM <= :LETZTER
    ORDER BY K.DATUM);
BEGIN
  IF (ABDATUM IS NULL OR BISDATUM IS NULL) THEN
    EXIT;
  ERSTER = CAST(EXTRACT(YEAR FROM ABDATUM) || '-' || EXTRACT(MONTH FROM ABDATUM) || '-' ||
                EXTRACT(DAY FROM ABDATUM) AS DATE);
  ENDE = CAST(EXTRACT(YEAR FROM BISDATUM) || '-' || EXTRACT(MONTH FROM BISDATUM) || '-' ||
              EXTRACT(DAY FROM BISDATUM) AS DATE);
  TAG0 = ERSTER;
  WHILE (TAG0 <= ENDE) DO
  BEGIN
    N = ENDE - TAG0;
    IF (N > 999) THEN
      N = 999;
    LETZTER = TAG0 + N;
    ERG = RPAD('', N + 1, '1');

    /* Staffing of every group the requester belongs to in this piece. */
    FOR SELECT G.GUID, G.MINIMALBESETZUNG FROM ZT_MG G
        WHERE G.SATZART = 'A' AND G.MINIMALBESETZUNG > 0
          AND EXISTS (SELECT 1 FROM ZT_MG M
                      WHERE M.PARENT = G.GUID AND M.SATZART = 'B'
                        AND M.PERSONALNR = :PERSONALNR
                        AND (M.ABDATUM IS NULL OR M.ABDATUM < :LETZTER + 1)
                        AND (M.BISDATUM IS NULL OR M.BISDATUM >= :TAG0))
        INTO :G_GUID, :MINIMUM
    DO
    BEGIN
      /* Days on which the requester belongs to the group. A membership from
         AB to BI covers day I when AB < TAG0 + I + 1 and BI >= TAG0 + I. */
      AKTIV = RPAD('', N + 1, '0');
      FOR SELECT M.ABDATUM, M.BISDATUM FROM ZT_MG M
          WHERE M.PARENT = :G_GUID AND M.SATZART = 'B' AND M.PERSONALNR = :PERSONALNR
            AND (M.ABDATUM IS NULL OR M.ABDATUM < :LETZTER + 1)
            AND (M.BISDATUM IS NULL OR M.BISDATUM >= :TAG0)
          INTO :AB, :BI
      DO
      BEGIN
        A = 0;
        IF (AB IS NOT NULL) THEN
          A = FLOOR(AB - TAG0);
        IF (A < 0) THEN
          A = 0;
        E = N;
        IF (BI IS NOT NULL) THEN
          E = FLOOR(BI - TAG0);
        IF (E > N) THEN
          E = N;
        IF (A <= E) THEN
        BEGIN
          W = E - A + 1;
          AKTIV = OVERLAY(AKTIV PLACING RPAD('', W, '1') FROM A + 1 FOR W);
        END
      END

      /* Members: +1 over the merged membership days of each person. At the
         end of the cursor the last person is flushed through the same path
         (FERTIG). */
      W = 5 * (N + 2);
      DIFF = RPAD('', W, '50000');
      CUR_P = NULL;
      FERTIG = 0;
      OPEN C_MG;
      WHILE (FERTIG = 0) DO
      BEGIN
        A = 0;
        E = -1;
        FETCH C_MG INTO :P, :AB, :BI;
        IF (ROW_COUNT = 0) THEN
          FERTIG = 1;
        ELSE
        BEGIN
          IF (AB IS NOT NULL) THEN
            A = FLOOR(AB - TAG0);
          IF (A < 0) THEN
            A = 0;
          E = N;
          IF (BI IS NOT NULL) THEN
            E = FLOOR(BI - TAG0);
          IF (E > N) THEN
            E = N;
        END

        IF (FERTIG = 0 AND A <= E AND CUR_P IS NOT NULL AND P = CUR_P AND A <= CUR_E + 1) THEN
        BEGIN
          IF (E > CUR_E) THEN
            CUR_E = E;
        END
        ELSE IF (FERTIG > 0 OR A <= E) THEN
        BEGIN
          IF (CUR_P IS NOT NULL) THEN
          BEGIN
            K = 5 * CUR_A + 1;
            V = CAST(SUBSTRING(DIFF FROM K FOR 5) AS INTEGER) + 1;
            DIFF = OVERLAY(DIFF PLACING LPAD(CAST(V AS VARCHAR(5)), 5, '0') FROM K FOR 5);
            K = 5 * (CUR_E + 1) + 1;
            V = CAST(SUBSTRING(DIFF FROM K FOR 5) AS INTEGER) - 1;
            DIFF = OVERLAY(DIFF PLACING LPAD(CAST(V AS VARCHAR(5)), 5, '0') FROM K FOR 5);
          END
          IF (FERTIG = 0) THEN
          BEGIN
            CUR_P = P;
            CUR_A = A;
            CUR_E = E;
          END
        END
      END
      CLOSE C_MG;

      /* Absent members per day, each person once a day, only on days he
         belongs to the group: whole-day bookings and the days of other
         submitted or approved requests. */
      ANWESEND = 0;
      I = 0;
      OPEN C_ABW;
      FETCH C_ABW INTO :ABW_I, :ABW_N;
      IF (ROW_COUNT = 0) THEN
        ABW_I = NULL;
      WHILE (I <= N) DO
      BEGIN
        K = 5 * I + 1;
        ANWESEND = ANWESEND + CAST(SUBSTRING(DIFF FROM K FOR 5) AS INTEGER) - 50000;
        ABWESEND = 0;
        IF (ABW_I = I) THEN
        BEGIN
          ABWESEND = ABW_N;
          FETCH C_ABW INTO :ABW_I, :ABW_N;
          IF (ROW_COUNT = 0) THEN
            ABW_I = NULL;
        END
        IF (ANWESEND - ABWESEND < MINIMUM AND SUBSTRING(AKTIV FROM I + 1 FOR 1) = '1') THEN
          ERG = OVERLAY(ERG PLACING '2' FROM I + 1 FOR 1);
        I = I + 1;
      END
      CLOSE C_ABW;
    END

    /* Days the requester already has off through other requests: a half
       day (AUTOBUCHTYP 2) leaves the other half to be checked and booked. */
    FOR SELECT X.I FROM (
          SELECT CAST(FLOOR(B.DATUM - :TAG0) AS INTEGER) AS I,
                 IIF(B.AUTOBUCHTYP = 2, 1, 2) AS HALBE FROM ZT_BUCHUNG B
            JOIN ZT_ZEITART Z ON Z.ZEITART = B.ZEITART
          WHERE B.PERSONALNR = :PERSONALNR AND B.DATUM >= :TAG0 AND B.DATUM < :LETZTER + 1
            AND B.VON = '1899-12-30' AND B.BIS = '1899-12-30' AND Z.ZEITTYP = 'U'
            AND COALESCE(B.ANTRAG, '') <> '' AND B.ANTRAG IS DISTINCT FROM :A_GUID) X
        GROUP BY X.I
        HAVING SUM(X.HALBE) >= 2
        INTO :I
    DO
      ERG = OVERLAY(ERG PLACING '0' FROM I + 1 FOR 1);

    /* One row per day, holidays and day models read in date order beside it. */
    OPEN C_FT;
    FETCH C_FT INTO :FT_DATUM;
    IF (ROW_COUNT = 0) THEN
      FT_DATUM = NULL;
    OPEN C_KAL;
    FETCH C_KAL INTO :KAL_DATUM, :KAL_SOLL;
    IF (ROW_COUNT = 0) THEN
      KAL_DATUM = NULL;
    I = 0;
    WHILE (I <= N) DO
    BEGIN
      TAG = TAG0 + I;
      DATUM = TAG;
      FEIERTAG = '0';
      WHILE (FT_DATUM IS NOT NULL AND FT_DATUM < TAG) DO
      BEGIN
        FETCH C_FT INTO :FT_DATUM;
        IF (ROW_COUNT = 0) THEN
          FT_DATUM = NULL;
      END
      IF (FT_DATUM = TAG) THEN
        FEIERTAG = '1';
      SOLL = NULL;
      WHILE (KAL_DATUM IS NOT NULL AND KAL_DATUM < TAG) DO
      BEGIN
        FETCH C_KAL INTO :KAL_DATUM, :KAL_SOLL;
        IF (ROW_COUNT = 0) THEN
          KAL_DATUM = NULL;
      END
      IF (KAL_DATUM = TAG) THEN
        SOLL = KAL_SOLL;
      IF (FEIERTAG = '1' OR COALESCE(SOLL, 0) <= 0) THEN
        BUCHEN = '0';
      ELSE
        BUCHEN = SUBSTRING(ERG FROM I + 1 FOR 1);
      SUSPEND;
      I = I + 1;
    END
    CLOSE C_FT;
    CLOSE C_KAL;
    TAG0 = LETZTER + 1;
  END
END^

SET TERM ; ^

COMMIT;
