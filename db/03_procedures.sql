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
                 time, or the requester already has a whole-day leave booking
                 (VON = BIS = 30.12.1899, time type of class "U") of another request
            "1"  bookable
            "2"  bookable, but some group of the person would fall below its
                 minimum staffing: of its members on that day, without the
                 requester, too few remain who have neither a whole-day booking
                 (VON = 30.12.1899) nor another submitted or approved request
                 covering the day.
   ZEITART is not needed for the check.

   The work is bounded by the number of rows read, not by days times members:
   per group every member is read once with his absences, and the members
   present per day come from a difference array (five digits per day, offset
   50000) summed up in one pass. The range is worked in pieces of at most 4000
   days so the texts stay within their size. */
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
DECLARE VARIABLE ERG VARCHAR(4100);
DECLARE VARIABLE AKTIV VARCHAR(4100);
DECLARE VARIABLE DIFF VARCHAR(20100);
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
DECLARE VARIABLE ABS_A INTEGER;
DECLARE VARIABLE ABS_E INTEGER;
DECLARE VARIABLE AS_ INTEGER;
DECLARE VARIABLE AE_ INTEGER;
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
    IF (N > 3999) THEN
      N = 3999;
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

      /* Members present: +1 over the merged membership days of each person,
         -1 over his merged absences within them. At the end of the cursor the
         last person is flushed through the same path (FERTIG). */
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

            /* Absences: whole-day bookings and other submitted or approved
               requests, ordered by their first day and merged. */
            ABS_A = NULL;
            FOR SELECT X.S, X.T FROM (
                  SELECT FLOOR(B.DATUM - :TAG0) AS S, FLOOR(B.DATUM - :TAG0) AS T FROM ZT_BUCHUNG B
                    WHERE B.PERSONALNR = :CUR_P AND B.DATUM >= :TAG0 + :CUR_A
                      AND B.DATUM < :TAG0 + :CUR_E + 1 AND B.VON = '1899-12-30'
                  UNION ALL
                  SELECT FLOOR(Q.VON - :TAG0), FLOOR(Q.BIS - :TAG0) FROM ZT_ANTRAG Q
                    WHERE Q.PERSONALNR = :CUR_P AND Q.STATUS IN (1, 2)
                      AND Q.GUID IS DISTINCT FROM :A_GUID
                      AND Q.VON < :TAG0 + :CUR_E + 1 AND Q.BIS >= :TAG0 + :CUR_A) X
                ORDER BY 1
                INTO :AS_, :AE_
            DO
            BEGIN
              IF (AS_ < CUR_A) THEN
                AS_ = CUR_A;
              IF (AE_ > CUR_E) THEN
                AE_ = CUR_E;
              IF (AS_ <= AE_) THEN
              BEGIN
                IF (ABS_A IS NOT NULL AND AS_ <= ABS_E + 1) THEN
                BEGIN
                  IF (AE_ > ABS_E) THEN
                    ABS_E = AE_;
                END
                ELSE
                BEGIN
                  IF (ABS_A IS NOT NULL) THEN
                  BEGIN
                    K = 5 * ABS_A + 1;
                    V = CAST(SUBSTRING(DIFF FROM K FOR 5) AS INTEGER) - 1;
                    DIFF = OVERLAY(DIFF PLACING LPAD(CAST(V AS VARCHAR(5)), 5, '0') FROM K FOR 5);
                    K = 5 * (ABS_E + 1) + 1;
                    V = CAST(SUBSTRING(DIFF FROM K FOR 5) AS INTEGER) + 1;
                    DIFF = OVERLAY(DIFF PLACING LPAD(CAST(V AS VARCHAR(5)), 5, '0') FROM K FOR 5);
                  END
                  ABS_A = AS_;
                  ABS_E = AE_;
                END
              END
            END
            IF (ABS_A IS NOT NULL) THEN
            BEGIN
              K = 5 * ABS_A + 1;
              V = CAST(SUBSTRING(DIFF FROM K FOR 5) AS INTEGER) - 1;
              DIFF = OVERLAY(DIFF PLACING LPAD(CAST(V AS VARCHAR(5)), 5, '0') FROM K FOR 5);
              K = 5 * (ABS_E + 1) + 1;
              V = CAST(SUBSTRING(DIFF FROM K FOR 5) AS INTEGER) + 1;
              DIFF = OVERLAY(DIFF PLACING LPAD(CAST(V AS VARCHAR(5)), 5, '0') FROM K FOR 5);
            END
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

      ANWESEND = 0;
      I = 0;
      WHILE (I <= N) DO
      BEGIN
        K = 5 * I + 1;
        ANWESEND = ANWESEND + CAST(SUBSTRING(DIFF FROM K FOR 5) AS INTEGER) - 50000;
        IF (ANWESEND < MINIMUM AND SUBSTRING(AKTIV FROM I + 1 FOR 1) = '1') THEN
          ERG = OVERLAY(ERG PLACING '2' FROM I + 1 FOR 1);
        I = I + 1;
      END
    END

    /* Days the requester already has off through another request. */
    FOR SELECT FLOOR(B.DATUM - :TAG0) FROM ZT_BUCHUNG B
          JOIN ZT_ZEITART Z ON Z.ZEITART = B.ZEITART
        WHERE B.PERSONALNR = :PERSONALNR AND B.DATUM >= :TAG0 AND B.DATUM < :LETZTER + 1
          AND B.VON = '1899-12-30' AND B.BIS = '1899-12-30' AND Z.ZEITTYP = 'U'
          AND COALESCE(B.ANTRAG, '') <> '' AND B.ANTRAG IS DISTINCT FROM :A_GUID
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
