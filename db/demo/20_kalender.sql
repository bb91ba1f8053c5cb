/* Demo calendar from 1 January of last year to 31 December of next year:
   public holidays, the day model of every employee and day, year rows and
   leave accounts. */

SET TERM ^ ;

/* German public holidays. FILIALE 0 counts everywhere, Epiphany and Corpus
   Christi only in branch 1. Christmas Eve and New Year Eve are listed but
   do not count (OK "0"). */
EXECUTE BLOCK
AS
  DECLARE VARIABLE Y INTEGER;
  DECLARE VARIABLE J INTEGER;
  DECLARE VARIABLE A INTEGER;
  DECLARE VARIABLE B INTEGER;
  DECLARE VARIABLE C INTEGER;
  DECLARE VARIABLE D INTEGER;
  DECLARE VARIABLE E INTEGER;
  DECLARE VARIABLE F INTEGER;
  DECLARE VARIABLE G INTEGER;
  DECLARE VARIABLE H INTEGER;
  DECLARE VARIABLE I INTEGER;
  DECLARE VARIABLE K INTEGER;
  DECLARE VARIABLE L INTEGER;
  DECLARE VARIABLE M INTEGER;
  DECLARE VARIABLE N INTEGER;
  DECLARE VARIABLE OSTERN DATE;
  DECLARE VARIABLE OE CHAR(1);

  DECLARE PROCEDURE TAG (DATUM DATE, FILIALE INTEGER, OK VARCHAR(1), NAME VARCHAR(60))
  AS
  BEGIN
    INSERT INTO CM_FEIERTAG (DATUM, FILIALE, OK, BEZEICHNUNG)
      VALUES (:DATUM, :FILIALE, :OK, :NAME);
  END
BEGIN
  OE = ASCII_CHAR(246);
  Y = EXTRACT(YEAR FROM CAST('TODAY' AS DATE));
  J = Y - 1;
  WHILE (J <= Y + 1) DO
  BEGIN
    /* Easter Sunday, Gregorian calendar (anonymous algorithm). In dialect 1
       "/" divides in floating point, so every quotient is floored. */
    A = MOD(J, 19);
    B = FLOOR(J / 100);
    C = MOD(J, 100);
    D = FLOOR(B / 4);
    E = MOD(B, 4);
    F = FLOOR((B + 8) / 25);
    G = FLOOR((B - F + 1) / 3);
    H = MOD(19 * A + B - D - G + 15, 30);
    I = FLOOR(C / 4);
    K = MOD(C, 4);
    L = MOD(32 + 2 * E + 2 * I - H - K, 7);
    M = FLOOR((A + 11 * H + 22 * L) / 451);
    N = H + L - 7 * M + 114;
    M = FLOOR(N / 31);
    N = MOD(N, 31) + 1;
    OSTERN = CAST(J || '-' || M || '-' || N AS DATE);

    EXECUTE PROCEDURE TAG(CAST(J || '-01-01' AS DATE), 0, '1', 'Neujahr');
    EXECUTE PROCEDURE TAG(CAST(J || '-01-06' AS DATE), 1, '1', 'Heilige Drei K' || :OE || 'nige');
    EXECUTE PROCEDURE TAG(OSTERN - 2, 0, '1', 'Karfreitag');
    EXECUTE PROCEDURE TAG(OSTERN, 0, '1', 'Ostersonntag');
    EXECUTE PROCEDURE TAG(OSTERN + 1, 0, '1', 'Ostermontag');
    EXECUTE PROCEDURE TAG(CAST(J || '-05-01' AS DATE), 0, '1', 'Tag der Arbeit');
    EXECUTE PROCEDURE TAG(OSTERN + 39, 0, '1', 'Christi Himmelfahrt');
    EXECUTE PROCEDURE TAG(OSTERN + 49, 0, '1', 'Pfingstsonntag');
    EXECUTE PROCEDURE TAG(OSTERN + 50, 0, '1', 'Pfingstmontag');
    EXECUTE PROCEDURE TAG(OSTERN + 60, 1, '1', 'Fronleichnam');
    EXECUTE PROCEDURE TAG(CAST(J || '-10-03' AS DATE), 0, '1', 'Tag der Deutschen Einheit');
    EXECUTE PROCEDURE TAG(CAST(J || '-12-24' AS DATE), 0, '0', 'Heiligabend');
    EXECUTE PROCEDURE TAG(CAST(J || '-12-25' AS DATE), 0, '1', '1. Weihnachtstag');
    EXECUTE PROCEDURE TAG(CAST(J || '-12-26' AS DATE), 0, '1', '2. Weihnachtstag');
    EXECUTE PROCEDURE TAG(CAST(J || '-12-31' AS DATE), 0, '0', 'Silvester');
    J = J + 1;
  END
END^

/* Day model per employee and day from the entry (or 1 January of last year)
   to the leaving date (or 31 December of next year): weekends free, 1004
   part time, 1011 night shift, everybody else the normal day. One insert
   per day covers every employee. */
EXECUTE BLOCK
AS
  DECLARE VARIABLE Y INTEGER;
  DECLARE VARIABLE JAHR INTEGER;
  DECLARE VARIABLE TAG DATE;
  DECLARE VARIABLE LETZTER DATE;
  DECLARE VARIABLE FREI VARCHAR(36) = '7A000000-0000-4000-8000-000000000002';
BEGIN
  Y = EXTRACT(YEAR FROM CAST('TODAY' AS DATE));
  JAHR = Y - 1;
  TAG = CAST(JAHR || '-01-01' AS DATE);
  JAHR = Y + 1;
  LETZTER = CAST(JAHR || '-12-31' AS DATE);
  WHILE (TAG <= LETZTER) DO
  BEGIN
    INSERT INTO ZT_KALENDER (PERSONALNR, DATUM, TM_GUID)
      SELECT P.PERSONALNR, :TAG,
             CASE WHEN EXTRACT(WEEKDAY FROM :TAG) IN (0, 6) THEN :FREI
                  WHEN P.PERSONALNR = 1004 THEN '7A000000-0000-4000-8000-000000000004'
                  WHEN P.PERSONALNR = 1011 THEN '7A000000-0000-4000-8000-000000000003'
                  ELSE '7A000000-0000-4000-8000-000000000001' END
        FROM CM_PERSONAL P
        WHERE P.EINTRITT <= :TAG AND (P.AUSTRITT IS NULL OR P.AUSTRITT >= :TAG);
    TAG = TAG + 1;
  END
END^

/* Per employee and year of the employment: a ZT_JAHR row with one slot per
   day (the short label of the day model, "-" outside the employment, the
   week repeats, so the slots are cut from a padded week pattern), and the
   accounts of leave (class "U", half the entitlement for 1004 and in a
   year left by the end of June) and sickness (class "K"). The bookings
   script fills in what was taken and planned, and the carried-over leave. */
EXECUTE BLOCK
AS
  DECLARE VARIABLE Y INTEGER;
  DECLARE VARIABLE J INTEGER;
  DECLARE VARIABLE PNR INTEGER;
  DECLARE VARIABLE EINTRITT DATE;
  DECLARE VARIABLE AUSTRITT DATE;
  DECLARE VARIABLE NEUJAHR DATE;
  DECLARE VARIABLE TAGE INTEGER;
  DECLARE VARIABLE WOCHE VARCHAR(7);
  DECLARE VARIABLE VORHER INTEGER;
  DECLARE VARIABLE NACHHER INTEGER;
  DECLARE VARIABLE SLOTS VARCHAR(400);
BEGIN
  Y = EXTRACT(YEAR FROM CAST('TODAY' AS DATE));
  FOR SELECT PERSONALNR, EINTRITT, AUSTRITT FROM CM_PERSONAL ORDER BY PERSONALNR
      INTO :PNR, :EINTRITT, :AUSTRITT
  DO
  BEGIN
    /* Monday first */
    WOCHE = CASE PNR WHEN 1004 THEN 'TTTTTFF' WHEN 1011 THEN 'SSSSSFF' ELSE 'NNNNNFF' END;
    J = Y - 1;
    WHILE (J <= Y + 1) DO
    BEGIN
      NEUJAHR = CAST(J || '-01-01' AS DATE);
      TAGE = EXTRACT(YEARDAY FROM CAST(J || '-12-31' AS DATE)) + 1;
      IF (EINTRITT < NEUJAHR + TAGE AND (AUSTRITT IS NULL OR AUSTRITT >= NEUJAHR)) THEN
      BEGIN
        SLOTS = SUBSTRING(RPAD('', 380, WOCHE) FROM MOD(EXTRACT(WEEKDAY FROM NEUJAHR) + 6, 7) + 1 FOR TAGE);
        VORHER = IIF(EINTRITT > NEUJAHR, EINTRITT - NEUJAHR, 0);
        NACHHER = IIF(AUSTRITT < NEUJAHR + TAGE - 1, NEUJAHR + TAGE - 1 - AUSTRITT, 0);
        SLOTS = RPAD('', VORHER, '-') || SUBSTRING(SLOTS FROM VORHER + 1 FOR TAGE - VORHER - NACHHER) ||
                RPAD('', NACHHER, '-');
        INSERT INTO ZT_JAHR (PERSONALNR, JAHR, JAHRANZ) VALUES (:PNR, :J, :SLOTS);
        INSERT INTO ZT_ZEITTYP (ZEITTYP, PERSONALNR, JAHR, VORJAHR, ANSPRUCH, VERFALLEN, TAGE, GEPLANT)
          VALUES ('U', :PNR, :J, IIF(:J = :Y - 1, 3, 0),
                  IIF(:PNR = 1004 OR EXTRACT(YEAR FROM :AUSTRITT) = :J AND :AUSTRITT < :NEUJAHR + 181, 15, 30),
                  IIF(:J = :Y - 1, 0.5, 0), 0, 0);
        INSERT INTO ZT_ZEITTYP (ZEITTYP, PERSONALNR, JAHR, VORJAHR, ANSPRUCH, VERFALLEN, TAGE, GEPLANT)
          VALUES ('K', :PNR, :J, 0, 0, 0, 0, 0);
      END
      J = J + 1;
    END
  END
END^

SET TERM ; ^

COMMIT;
