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

/* Day model per employee and day (weekends free, 1004 part time, 1011 night
   shift), one ZT_JAHR row per employee and year with a slot per day, and
   the leave accounts of class "U". */
EXECUTE BLOCK
AS
  DECLARE VARIABLE Y INTEGER;
  DECLARE VARIABLE ERSTER DATE;
  DECLARE VARIABLE LETZTER DATE;
  DECLARE VARIABLE PNR INTEGER;
  DECLARE VARIABLE EINTRITT DATE;
  DECLARE VARIABLE AUSTRITT DATE;
  DECLARE VARIABLE VON DATE;
  DECLARE VARIABLE BIS DATE;
  DECLARE VARIABLE TAG DATE;
  DECLARE VARIABLE ARBEIT VARCHAR(36);
  DECLARE VARIABLE ARBEIT_KZ VARCHAR(1);
  DECLARE VARIABLE TM VARCHAR(36);
  DECLARE VARIABLE JAHR INTEGER;
  DECLARE VARIABLE TAGE INTEGER;
  DECLARE VARIABLE SLOTS VARCHAR(400);
  DECLARE VARIABLE FREI VARCHAR(36) = '7A000000-0000-4000-8000-000000000002';
BEGIN
  Y = EXTRACT(YEAR FROM CAST('TODAY' AS DATE));
  JAHR = Y - 1;
  ERSTER = CAST(JAHR || '-01-01' AS DATE);
  JAHR = Y + 1;
  LETZTER = CAST(JAHR || '-12-31' AS DATE);
  FOR SELECT PERSONALNR, EINTRITT, AUSTRITT FROM CM_PERSONAL ORDER BY PERSONALNR
      INTO :PNR, :EINTRITT, :AUSTRITT
  DO
  BEGIN
    ARBEIT = CASE PNR WHEN 1004 THEN '7A000000-0000-4000-8000-000000000004'
                      WHEN 1011 THEN '7A000000-0000-4000-8000-000000000003'
                      ELSE '7A000000-0000-4000-8000-000000000001' END;
    ARBEIT_KZ = CASE PNR WHEN 1004 THEN 'T' WHEN 1011 THEN 'S' ELSE 'N' END;
    VON = MAXVALUE(ERSTER, EINTRITT);
    BIS = MINVALUE(LETZTER, COALESCE(AUSTRITT, LETZTER));
    TAG = CAST(EXTRACT(YEAR FROM VON) || '-01-01' AS DATE);
    SLOTS = '';
    WHILE (TAG <= BIS) DO
    BEGIN
      IF (TAG < VON) THEN
        SLOTS = SLOTS || '-';
      ELSE
      BEGIN
        TM = IIF(EXTRACT(WEEKDAY FROM TAG) IN (0, 6), FREI, ARBEIT);
        INSERT INTO ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) VALUES (:PNR, :TAG, :TM);
        SLOTS = SLOTS || IIF(TM = FREI, 'F', ARBEIT_KZ);
      END
      /* close the year on 31 December or on the last day of the person */
      IF ((EXTRACT(MONTH FROM TAG) = 12 AND EXTRACT(DAY FROM TAG) = 31) OR TAG = BIS) THEN
      BEGIN
        JAHR = EXTRACT(YEAR FROM TAG);
        TAGE = EXTRACT(YEARDAY FROM CAST(JAHR || '-12-31' AS DATE)) + 1;
        INSERT INTO ZT_JAHR (PERSONALNR, JAHR, JAHRANZ)
          VALUES (:PNR, :JAHR, RPAD(:SLOTS, :TAGE, '-'));
        INSERT INTO ZT_ZEITTYP (ZEITTYP, PERSONALNR, JAHR, VORJAHR, ANSPRUCH, VERFALLEN, TAGE, GEPLANT)
          VALUES ('U', :PNR, :JAHR,
                  CASE WHEN :JAHR = :Y - 1 THEN 3 WHEN :JAHR = :Y THEN 4.5 ELSE 0 END,
                  IIF(:PNR = 1004, 15, 30),
                  IIF(:JAHR = :Y - 1, 0.5, 0),
                  IIF(:JAHR = :Y - 1, 54, 0), 0);
        SLOTS = '';
      END
      TAG = TAG + 1;
    END
  END
END^

SET TERM ; ^

COMMIT;
