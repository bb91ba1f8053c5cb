/* Demo bookings from 1 January of last year to yesterday, leave requests
   and leave accounts, all computed from the date of today.

   Requests around next month (W = the second Monday of next month):
   - 1002 "bernd": submitted, W to W + 4, leave bookings made, the decision
     of Verwaltung open, leader 1001 and deputy 1003 reminded. Verwaltung
     (three members, minimum 2) is then at its minimum staffing.
   - 1003 "clara": created, W + 2 to W + 3, the staffing check fails there.
   - 1007 "gerd": approved by 1005, W + 7 to W + 11, bookings released.
   - 1009 "ines": submitted, W + 9 to W + 10, Produktion (five members,
     minimum 3) is at its minimum on these days, 1005 and 1006 reminded.
   - 1012 "lena": rejected by Lager (1010), W + 14 to W + 15, no bookings.
   - 1013 "max": withdrawn, W + 21 to W + 25, no bookings, no decisions.
   Besides these every employee took leave through approved requests in
   blocks (spring, summer, autumn, Christmas, a bridge day, a single day,
   the rest in November) as the staffing of the groups and the entitlement
   allowed, 1001 leads a group without being
   a member, so her leave is booked without requests. Leave of this year is
   planned up to 90 days ahead. Sickness comes in a few short spells.

   Working days carry clock-in and clock-out pairs with varied start times,
   overtime and short days, 1004 works four hours, 1011 the night shift.
   1008, 1013 and 1014 forgot to clock out on the last working day before
   today (they take no leave and are not sick on that day): that clock-in is
   still open (KG 1). */

SET TERM ^ ;

EXECUTE BLOCK
AS
  DECLARE VARIABLE HEUTE DATE;
  DECLARE VARIABLE Y INTEGER;
  DECLARE VARIABLE J INTEGER;
  DECLARE VARIABLE K INTEGER;
  DECLARE VARIABLE N INTEGER;
  DECLARE VARIABLE E INTEGER;
  DECLARE VARIABLE TAG DATE;
  DECLARE VARIABLE W DATE;
  DECLARE VARIABLE NEUJAHR DATE;
  DECLARE VARIABLE MONTAG DATE;
  DECLARE VARIABLE OSTERN DATE;
  DECLARE VARIABLE LETZTER DATE;
  DECLARE VARIABLE VON DATE;
  DECLARE VARIABLE BIS DATE;
  DECLARE VARIABLE VOM DATE;
  DECLARE VARIABLE AM DATE;
  DECLARE VARIABLE PNR INTEGER;
  DECLARE VARIABLE EINTRITT DATE;
  DECLARE VARIABLE AUSTRITT DATE;
  DECLARE VARIABLE G VARCHAR(36);
  DECLARE VARIABLE TEXT VARCHAR(60);
  DECLARE VARIABLE UE CHAR(1);
  DECLARE VARIABLE A INTEGER;
  DECLARE VARIABLE B INTEGER;
  DECLARE VARIABLE C INTEGER;
  DECLARE VARIABLE D INTEGER;
  DECLARE VARIABLE H INTEGER;
  DECLARE VARIABLE I INTEGER;
  DECLARE VARIABLE L INTEGER;
  DECLARE VARIABLE M INTEGER;

  /* target time of a working day of the person, 0 on free days and holidays */
  DECLARE FUNCTION SOLLZEIT (P INTEGER, D DATE) RETURNS INTEGER
  AS
    DECLARE S INTEGER = 0;
  BEGIN
    SELECT T.SOLLZEIT FROM ZT_KALENDER K JOIN ZT_TM T ON T.GUID = K.TM_GUID
      WHERE K.PERSONALNR = :P AND K.DATUM = :D
      INTO :S;
    IF (EXISTS (SELECT 1 FROM CM_FEIERTAG F WHERE F.DATUM = :D AND F.FILIALE = 0 AND F.OK = '1')) THEN
      S = 0;
    RETURN COALESCE(S, 0);
  END

  /* 1 when a leave request of P from VON to BIS could have been submitted:
     no own request or whole-day booking in the way, at least one day to
     book, the minimum staffing of every group kept on every day, and no
     more leave days in the year than one over the entitlement. 1008, 1013
     and 1014 work on FREIHALTEN, the day they forget to clock out. */
  DECLARE FUNCTION MOEGLICH (P INTEGER, VON DATE, BIS DATE, FREIHALTEN DATE) RETURNS INTEGER
  AS
    DECLARE GRENZE INTEGER = 0;
    DECLARE FREI INTEGER;
    DECLARE ZUWENIG INTEGER;
    DECLARE GENOMMEN INTEGER;
  BEGIN
    IF (P IN (1008, 1013, 1014) AND FREIHALTEN BETWEEN VON AND BIS) THEN
      RETURN 0;
    IF (EXISTS (SELECT 1 FROM ZT_ANTRAG A WHERE A.PERSONALNR = :P AND A.STATUS IN (0, 1, 2)
                  AND A.VON <= :BIS AND A.BIS >= :VON)
        OR EXISTS (SELECT 1 FROM ZT_BUCHUNG B WHERE B.PERSONALNR = :P AND B.DATUM >= :VON
                     AND B.DATUM <= :BIS AND B.VON = '1899-12-30')) THEN
      RETURN 0;
    SELECT COUNT(IIF(C.BUCHEN = '1', 1, NULL)), COUNT(IIF(C.BUCHEN NOT IN ('0', '1'), 1, NULL))
      FROM ZT_MG_CHECKANTRAG(:P, :VON, :BIS, 'U', NULL) C
      INTO :FREI, :ZUWENIG;
    SELECT COUNT(*) FROM ZT_BUCHUNG B
      WHERE B.PERSONALNR = :P AND B.ZEITART = 'U'
        AND B.DATUM >= CAST(EXTRACT(YEAR FROM :VON) || '-01-01' AS DATE)
        AND B.DATUM <= CAST(EXTRACT(YEAR FROM :VON) || '-12-31' AS DATE)
      INTO :GENOMMEN;
    SELECT ANSPRUCH + 1 FROM ZT_ZEITTYP
      WHERE ZEITTYP = 'U' AND PERSONALNR = :P AND JAHR = EXTRACT(YEAR FROM :VON)
      INTO :GRENZE;
    RETURN IIF(FREI > 0 AND ZUWENIG = 0 AND GENOMMEN + FREI <= GRENZE, 1, 0);
  END

  /* A leave request of P in the given status, with one decision row per
     group of P (open when submitted, "2" approved, "1" rejected, decided
     by the leader, or by the deputy when the leader asks) and the leave
     bookings of every working day, as the calculation library makes them
     for an "auto" command, while it is submitted or approved (released
     when approved). STATUS -1: the bookings only, without a request. */
  DECLARE PROCEDURE VORGANG (P INTEGER, VOM DATE, VON DATE, BIS DATE, TEXT VARCHAR(60),
                             STATUS INTEGER, AM DATE)
  AS
    DECLARE GUID VARCHAR(36);
    DECLARE MG VARCHAR(36);
    DECLARE WER INTEGER;
    DECLARE ANTRAGSTELLER VARCHAR(20);
    DECLARE ENTSCHEIDER VARCHAR(20);
    DECLARE ENTSCHEIDUNG VARCHAR(1);
    DECLARE GESTELLT DATE;
    DECLARE ENTSCHIEDEN DATE;
  BEGIN
    GUID = UUID_TO_CHAR(GEN_UUID());
    GESTELLT = DATEADD(29400 SECOND TO VOM);
    ENTSCHIEDEN = DATEADD(36000 SECOND TO AM);
    ENTSCHEIDUNG = TRIM(CASE STATUS WHEN 2 THEN '2' WHEN 3 THEN '1' ELSE '' END);
    ANTRAGSTELLER = 'anna';
    SELECT FIRST 1 BEDIENERNR FROM USERTABLE WHERE PROGRAMM = 'TAMOR' AND PERSONALNR = :P
      INTO :ANTRAGSTELLER;
    ENTSCHEIDER = ANTRAGSTELLER;
    IF (STATUS IN (1, 2, 3)) THEN
      FOR SELECT DISTINCT G.GUID, IIF(G.GRUPPENLEITER = :P, G.STELLVERTETER, G.GRUPPENLEITER)
          FROM ZT_MG G JOIN ZT_MG M ON M.SATZART = 'B' AND M.PARENT = G.GUID
          WHERE M.PERSONALNR = :P AND M.ABDATUM <= :BIS AND M.BISDATUM >= :VON
          INTO :MG, :WER
      DO
      BEGIN
        IF (STATUS > 1) THEN
          SELECT FIRST 1 BEDIENERNR FROM USERTABLE WHERE PROGRAMM = 'TAMOR' AND PERSONALNR = :WER
            INTO :ENTSCHEIDER;
        INSERT INTO ZT_ANTRAG_STATUS (A_GUID, MG_GUID, STATUS, PERSONALNR, BEARBEITETAM, SATZUUID,
                                      AENDBED, AENDDATUM, CREATEBED, CREATEDATUM)
          VALUES (:GUID, :MG, :ENTSCHEIDUNG, IIF(:STATUS = 1, NULL, :WER), IIF(:STATUS = 1, NULL, :AM),
                  UUID_TO_CHAR(GEN_UUID()), :ENTSCHEIDER, IIF(:STATUS = 1, :GESTELLT, :ENTSCHIEDEN),
                  :ANTRAGSTELLER, :GESTELLT);
      END
    IF (STATUS >= 0) THEN
      INSERT INTO ZT_ANTRAG (GUID, PERSONALNR, VOM, ZEITART, VON, BIS, TEXT, STATUS, ANFANG, MITTE, ENDE,
                             SATZUUID, AENDBED, AENDDATUM, CREATEBED, CREATEDATUM)
        VALUES (:GUID, :P, :VOM, 'U', :VON, :BIS, :TEXT, :STATUS, 0, 0, 0,
                UUID_TO_CHAR(GEN_UUID()), :ENTSCHEIDER, IIF(:STATUS IN (2, 3), :ENTSCHIEDEN, :GESTELLT),
                :ANTRAGSTELLER, :GESTELLT);
    IF (STATUS IN (-1, 1, 2)) THEN
      INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KSTNR, KOSTENTRAEGER,
                              TEXT, KG, AUTOBUCHTYP, ZT_INFO, ANTRAG, FREIGABEVON, FREIGABEAM,
                              KORREKTUR, QUELLE, AENDBED, AENDDATUM, CREATEBED, CREATEDATUM)
        SELECT UUID_TO_CHAR(GEN_UUID()), :P, K.DATUM, '1899-12-30', '1899-12-30', T.SOLLZEIT, 'U', NULL, '',
               '', 0, 1, 0, IIF(:STATUS < 0, NULL, :GUID), IIF(:STATUS = 2, :ENTSCHEIDER, NULL),
               IIF(:STATUS = 2, :ENTSCHIEDEN, NULL), 0, 'EINGANG', :ANTRAGSTELLER, :GESTELLT,
               :ANTRAGSTELLER, :GESTELLT
          FROM ZT_KALENDER K JOIN ZT_TM T ON T.GUID = K.TM_GUID
          WHERE K.PERSONALNR = :P AND K.DATUM >= :VON AND K.DATUM <= :BIS AND T.SOLLZEIT > 0
            AND NOT EXISTS (SELECT 1 FROM CM_FEIERTAG F
                            WHERE F.DATUM = K.DATUM AND F.FILIALE = 0 AND F.OK = '1');
  END
BEGIN
  HEUTE = CAST('TODAY' AS DATE);
  Y = EXTRACT(YEAR FROM HEUTE);
  UE = ASCII_CHAR(252);

  /* the last working day before today */
  SELECT MAX(K.DATUM) FROM ZT_KALENDER K JOIN ZT_TM T ON T.GUID = K.TM_GUID
    WHERE K.PERSONALNR = 1008 AND K.DATUM < :HEUTE AND T.SOLLZEIT > 0
      AND NOT EXISTS (SELECT 1 FROM CM_FEIERTAG F WHERE F.DATUM = K.DATUM AND F.FILIALE = 0 AND F.OK = '1')
    INTO :LETZTER;

  /* W: the first Monday from the 8th of next month */
  TAG = DATEADD(1 MONTH TO HEUTE - EXTRACT(DAY FROM HEUTE) + 1) + 7;
  W = TAG + MOD(8 - EXTRACT(WEEKDAY FROM TAG), 7);

  EXECUTE PROCEDURE VORGANG(1002, HEUTE - 3, W, W + 4, 'Familienfeier', 1, HEUTE - 3);
  EXECUTE PROCEDURE VORGANG(1003, HEUTE - 1, W + 2, W + 3, 'Umzug', 0, HEUTE - 1);
  EXECUTE PROCEDURE VORGANG(1007, HEUTE - 20, W + 7, W + 11, 'Skiurlaub', 2, HEUTE - 18);
  EXECUTE PROCEDURE VORGANG(1009, HEUTE - 2, W + 9, W + 10, 'Hochzeit', 1, HEUTE - 2);
  EXECUTE PROCEDURE VORGANG(1012, HEUTE - 6, W + 14, W + 15, 'Br' || UE || 'ckentage', 3, HEUTE - 4);
  EXECUTE PROCEDURE VORGANG(1013, HEUTE - 12, W + 21, W + 25, 'Kurzurlaub', 4, HEUTE - 12);

  /* Leave blocks of last year and this year. A block that the staffing or
     an earlier request does not allow moves on by a week, four times at most
     (Christmas and the bridge day stay put), else it is dropped. */
  J = Y - 1;
  WHILE (J <= Y) DO
  BEGIN
    NEUJAHR = CAST(J || '-01-01' AS DATE);
    MONTAG = NEUJAHR + MOD(8 - EXTRACT(WEEKDAY FROM NEUJAHR), 7);
    /* Easter Sunday as in the calendar script, for the Friday after Ascension */
    A = MOD(J, 19);
    B = FLOOR(J / 100);
    C = MOD(J, 100);
    D = FLOOR(B / 4);
    E = MOD(B, 4);
    H = MOD(19 * A + B - D - FLOOR((B - FLOOR((B + 8) / 25) + 1) / 3) + 15, 30);
    I = FLOOR(C / 4);
    L = MOD(32 + 2 * E + 2 * I - H - MOD(C, 4), 7);
    M = FLOOR((A + 11 * H + 22 * L) / 451);
    N = H + L - 7 * M + 114;
    M = FLOOR(N / 31);
    N = MOD(N, 31) + 1;
    OSTERN = CAST(J || '-' || M || '-' || N AS DATE);
    K = 1;
    WHILE (K <= 7) DO
    BEGIN
      FOR SELECT PERSONALNR, EINTRITT, AUSTRITT FROM CM_PERSONAL ORDER BY PERSONALNR
          INTO :PNR, :EINTRITT, :AUSTRITT
      DO
      BEGIN
        /* first Monday (or day) and length in days of the block */
        IF (K = 1) THEN
        BEGIN
          VON = MONTAG + 7 * (10 + MOD(PNR * 7, 9));
          N = 4;
          TEXT = 'Urlaub';
        END
        ELSE IF (K = 2) THEN
        BEGIN
          VON = MONTAG + 7 * (26 + MOD(PNR * 5, 8));
          N = IIF(PNR = 1004, 4, 11);
          TEXT = 'Sommerurlaub';
        END
        ELSE IF (K = 3) THEN
        BEGIN
          VON = MONTAG + 7 * (39 + MOD(PNR * 3, 5));
          N = 4;
          TEXT = 'Herbstferien';
        END
        ELSE IF (K = 4) THEN
        BEGIN
          VON = CAST(J || '-12-24' AS DATE);
          N = 7;
          TEXT = 'Weihnachten';
        END
        ELSE IF (K = 5) THEN
        BEGIN
          VON = OSTERN + 40;
          N = 0;
          TEXT = 'Br' || UE || 'ckentag';
        END
        ELSE IF (K = 6) THEN
        BEGIN
          VON = MONTAG + 7 * (8 + MOD(PNR * 13, 30)) + MOD(PNR, 5);
          N = 0;
          TEXT = 'Privater Termin';
        END
        ELSE
        BEGIN
          VON = MONTAG + 7 * (43 + MOD(PNR * 11, 6));
          N = 4;
          TEXT = 'Resturlaub';
        END
        E = IIF(K IN (4, 5), 0, 4);
        WHILE (E >= 0 AND NOT (PNR = 1004 AND K = 6)) DO
        BEGIN
          BIS = VON + N;
          IF (VON < EINTRITT OR BIS > COALESCE(AUSTRITT, BIS) OR VON > HEUTE + 90) THEN
            E = -1;
          ELSE IF (MOEGLICH(PNR, VON, BIS, LETZTER) = 1) THEN
          BEGIN
            VOM = MINVALUE(VON - 21 - MOD(PNR * 7 + K, 20), HEUTE - 2);
            EXECUTE PROCEDURE VORGANG(PNR, VOM, VON, BIS, TEXT, IIF(PNR = 1001, -1, 2), VOM + 1 + MOD(PNR, 2));
            E = -1;
          END
          ELSE
          BEGIN
            VON = VON + 7;
            E = E - 1;
          END
        END
      END
      K = K + 1;
    END
    J = J + 1;
  END

  /* Sickness: three spells per person and year, one to four working days,
     up to yesterday, never on a day that already has a whole-day booking.
     The dates come from a small integer hash of person, year and spell. */
  FOR SELECT PERSONALNR, EINTRITT, AUSTRITT FROM CM_PERSONAL ORDER BY PERSONALNR
      INTO :PNR, :EINTRITT, :AUSTRITT
  DO
  BEGIN
    J = Y - 1;
    WHILE (J <= Y) DO
    BEGIN
      NEUJAHR = CAST(J || '-01-01' AS DATE);
      E = 1;
      WHILE (E <= 3) DO
      BEGIN
        A = MOD(PNR * 7919 + J * 104729 + E * 1299709, 1000003);
        A = MOD(A * A, 1000003);
        TAG = NEUJAHR + MOD(A, 355);
        L = 1 + MOD(FLOOR(A / 355), 4);
        WHILE (L > 0 AND TAG < HEUTE AND TAG >= EINTRITT AND TAG <= COALESCE(AUSTRITT, TAG)) DO
        BEGIN
          IF (EXISTS (SELECT 1 FROM ZT_BUCHUNG B WHERE B.PERSONALNR = :PNR AND B.DATUM = :TAG)
              OR PNR IN (1008, 1013, 1014) AND TAG = LETZTER) THEN
            L = 0;
          ELSE
          BEGIN
            N = SOLLZEIT(PNR, TAG);
            IF (N > 0) THEN
            BEGIN
              INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KSTNR, KOSTENTRAEGER,
                                      TEXT, KG, AUTOBUCHTYP, ZT_INFO, KORREKTUR, QUELLE, AENDBED, AENDDATUM,
                                      CREATEBED, CREATEDATUM)
                VALUES (UUID_TO_CHAR(GEN_UUID()), :PNR, :TAG, '1899-12-30', '1899-12-30', :N, 'K', NULL, '',
                        'Krankmeldung', 0, 0, 0, 0, 'VERWALTUNG', 'anna', DATEADD(32400 SECOND TO :TAG),
                        'anna', DATEADD(32400 SECOND TO :TAG));
              L = L - 1;
            END
          END
          TAG = TAG + 1;
        END
        E = E + 1;
      END
      J = J + 1;
    END
  END
END^

SET TERM ; ^

/* Clock-in and clock-out pairs of every working day up to yesterday that
   has no whole-day booking. The variation comes from an integer hash R of
   person and day (exact in dialect 1 floating point: every product stays
   below 2 to the power of 53):
   - start 07:00 + 10 min per person (PERSONALNR mod 5) + 0 to 30 min,
   - worked time = target + a bias per person (a few minutes a day, so the
     balances drift apart slowly) + -30 to +30 min noise, and one day in 25
     each 1:15 longer, 1:45 shorter ("Arzttermin"),
   - two pairs a day with a lunch break between: the first ends at 12:00 to
     12:15, the break lasts 30 to 45 minutes (45 on days over 9 hours), so
     the working-time law holds,
   - a few true exceptions to it: one day in 75 a long day ("Inventur",
     2:45 longer, over 10 hours), one day in 50 a late shift from 13:00
     ("Spaetschicht") after which the next morning comes too soon,
   - 1003 works from home on Fridays,
   - one day in 25 each: a clock-out booked later as a correction
     (KORREKTUR 2), an afternoon on errands (1005, DG), on another cost unit
     (production) or in training (every third person, S), booked as the
     pair after lunch,
   - 1004 works 08:00 to 12:00 without a break, 1011 from 22:00 into the
     next morning with a break after four hours (a pair that has not ended
     yet is left out). */
SET TERM ^ ;

EXECUTE BLOCK
AS
  DECLARE VARIABLE JETZT DATE;
  DECLARE VARIABLE PNR INTEGER;
  DECLARE VARIABLE TAG DATE;
  DECLARE VARIABLE MODELL VARCHAR(10);
  DECLARE VARIABLE SOLL INTEGER;
  DECLARE VARIABLE KST INTEGER;
  DECLARE VARIABLE KTR VARCHAR(12);
  DECLARE VARIABLE WER VARCHAR(20);
  DECLARE VARIABLE R INTEGER;
  DECLARE VARIABLE R2 INTEGER;
  DECLARE VARIABLE R3 INTEGER;
  DECLARE VARIABLE R4 INTEGER;
  DECLARE VARIABLE DELTA INTEGER;
  DECLARE VARIABLE VON1 INTEGER;
  DECLARE VARIABLE BIS1 INTEGER;
  DECLARE VARIABLE VON2 INTEGER;
  DECLARE VARIABLE BIS2 INTEGER;
  DECLARE VARIABLE ZA1 VARCHAR(10);
  DECLARE VARIABLE ZA2 VARCHAR(10);
  DECLARE VARIABLE KTR2 VARCHAR(12);
  DECLARE VARIABLE TEXT VARCHAR(60);
  DECLARE VARIABLE KORR INTEGER;
  DECLARE VARIABLE GEAENDERT DATE;
  DECLARE VARIABLE LANG INTEGER;
  DECLARE VARIABLE SPAET INTEGER;
  DECLARE VARIABLE PAUSE INTEGER;
BEGIN
  JETZT = CAST('NOW' AS DATE);
  FOR SELECT P.PERSONALNR, P.STAMMKST, P.STAMMKTR,
             COALESCE((SELECT FIRST 1 U.BEDIENERNR FROM USERTABLE U
                       WHERE U.PROGRAMM = 'TAMOR' AND U.PERSONALNR = P.PERSONALNR), 'anna')
        FROM CM_PERSONAL P
        INTO :PNR, :KST, :KTR, :WER
  DO
  FOR SELECT K.DATUM, T.TAGESMODELL, T.SOLLZEIT,
             MOD((K.DATUM - CAST('2000-01-01' AS DATE)) * 7919 + :PNR * 104729, 1000003)
        FROM ZT_KALENDER K JOIN ZT_TM T ON T.GUID = K.TM_GUID
        WHERE K.PERSONALNR = :PNR AND K.DATUM < CAST('TODAY' AS DATE) AND T.SOLLZEIT > 0
          AND NOT EXISTS (SELECT 1 FROM CM_FEIERTAG F WHERE F.DATUM = K.DATUM AND F.FILIALE = 0 AND F.OK = '1')
          AND NOT EXISTS (SELECT 1 FROM ZT_BUCHUNG B WHERE B.PERSONALNR = K.PERSONALNR AND B.DATUM = K.DATUM)
        INTO :TAG, :MODELL, :SOLL, :R
  DO
  BEGIN
    R = MOD(R * R, 1000003);
    R = MOD(R * R + 12345, 999983);
    R2 = MOD(FLOOR(R / 61), 31);
    R3 = MOD(FLOOR(R / 1891), 25);
    R4 = MOD(FLOOR(R / 47275), 12);
    LANG = IIF(R3 = 0 AND MOD(R4, 3) = 0 AND MODELL <> 'T4', 1, 0);
    SPAET = IIF(R3 = 5 AND MOD(R4, 2) = 0 AND MODELL = 'N8', 1, 0);
    DELTA = CASE PNR WHEN 1001 THEN 480 WHEN 1002 THEN 120 WHEN 1003 THEN -180 WHEN 1004 THEN 120
                     WHEN 1005 THEN 600 WHEN 1006 THEN 300 WHEN 1007 THEN 240 WHEN 1008 THEN -420
                     WHEN 1009 THEN -120 WHEN 1010 THEN 360 WHEN 1011 THEN 240 WHEN 1013 THEN -300
                     WHEN 1014 THEN -240 ELSE 0 END
            + (MOD(R, 61) - 30) * 60
            + CASE WHEN LANG = 1 THEN 9900 WHEN R3 = 0 THEN 4500 WHEN R3 = 1 THEN -6300 ELSE 0 END;
    /* IIF and CASE of literals give CHAR of the longest one: trimmed, or
       A would be stored as A with a blank */
    ZA1 = TRIM(IIF(PNR = 1003 AND EXTRACT(WEEKDAY FROM TAG) = 5, 'HO', 'A'));
    ZA2 = TRIM(CASE WHEN ZA1 = 'HO' THEN 'HO'
                    WHEN R3 = 3 AND PNR = 1005 THEN 'DG'
                    WHEN R3 = 4 AND MOD(PNR, 3) = 0 THEN 'S'
                    ELSE 'A' END);
    KTR2 = IIF(R3 = 3 AND KST = 200, CASE KTR WHEN 'P-100' THEN 'P-300' ELSE 'P-100' END, KTR);
    TEXT = CASE WHEN LANG = 1 THEN 'Inventur' WHEN SPAET = 1 THEN 'Sp' || ASCII_CHAR(228) || 'tschicht'
                WHEN R3 = 1 THEN 'Arzttermin' WHEN R3 = 2 THEN 'Geht vergessen' ELSE '' END;
    KORR = IIF(R3 = 2, 2, 0);
    IF (MODELL = 'T4') THEN
    BEGIN
      /* 1004 from 08:00, four hours and no break */
      VON2 = 28800 + R2 * 20;
      BIS2 = VON2 + SOLL + FLOOR(DELTA / 2);
      ZA2 = 'A';
      KTR2 = KTR;
    END
    ELSE
    BEGIN
      /* the day shift (a late shift from 13:00) up to lunch, 1011 from 22:00
         for four hours, then the break and the rest of the day */
      IF (MODELL = 'N8') THEN
      BEGIN
        VON1 = IIF(SPAET = 1, 46800, 25200) + MOD(PNR, 5) * 600 + R2 * 60;
        BIS1 = IIF(SPAET = 1, VON1 + 14400, 43200 + MOD(R4, 4) * 300);
      END
      ELSE
      BEGIN
        VON1 = 79200 - MOD(R2, 10) * 60;
        BIS1 = VON1 + 14400;
        ZA2 = 'A';
        KTR2 = KTR;
      END
      PAUSE = IIF(SOLL + DELTA > 32400, 2700, 1800 + MOD(R4 * 7, 4) * 300);
      VON2 = BIS1 + PAUSE;
      BIS2 = VON2 + SOLL + DELTA - (BIS1 - VON1);
      IF (DATEADD(BIS1 SECOND TO TAG) <= JETZT) THEN
        INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KSTNR, KOSTENTRAEGER,
                                TEXT, KG, AUTOBUCHTYP, ZT_INFO, KORREKTUR, QUELLE, AENDBED, AENDDATUM,
                                CREATEBED, CREATEDATUM)
          VALUES (UUID_TO_CHAR(GEN_UUID()), :PNR, :TAG, DATEADD(:VON1 SECOND TO :TAG),
                  DATEADD(:BIS1 SECOND TO :TAG), :BIS1 - :VON1, :ZA1, :KST, :KTR, '', 0, 0, 0, 0, 'EINGANG',
                  :WER, DATEADD(:BIS1 SECOND TO :TAG), :WER, DATEADD(:VON1 SECOND TO :TAG));
    END
    GEAENDERT = DATEADD(IIF(KORR = 2, 86400 + 27000, BIS2) SECOND TO TAG);
    IF (DATEADD(BIS2 SECOND TO TAG) <= JETZT) THEN
      INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KSTNR, KOSTENTRAEGER,
                              TEXT, KG, AUTOBUCHTYP, ZT_INFO, KORREKTUR, QUELLE, AENDBED, AENDDATUM,
                              CREATEBED, CREATEDATUM)
        VALUES (UUID_TO_CHAR(GEN_UUID()), :PNR, :TAG, DATEADD(:VON2 SECOND TO :TAG),
                DATEADD(:BIS2 SECOND TO :TAG), :BIS2 - :VON2, :ZA2, :KST, :KTR2, :TEXT, 0, 0, 0, :KORR,
                'EINGANG', :WER, :GEAENDERT, :WER, DATEADD(:VON2 SECOND TO :TAG));
  END
END^

/* Forgotten clock-outs: the last timed booking of 1008, 1013 and 1014 is
   an open clock-in. */
EXECUTE BLOCK
AS
  DECLARE VARIABLE PNR INTEGER;
  DECLARE VARIABLE LETZTE DATE;
BEGIN
  FOR SELECT PERSONALNR, MAX(VON) FROM ZT_BUCHUNG WHERE PERSONALNR IN (1008, 1013, 1014)
      GROUP BY PERSONALNR INTO :PNR, :LETZTE
  DO
    UPDATE ZT_BUCHUNG SET BIS = VON, STD = 0, KG = 1, TEXT = '', KORREKTUR = 0, AENDDATUM = CREATEDATUM
      WHERE PERSONALNR = :PNR AND VON = :LETZTE;
END^

SET TERM ; ^

/* Leave and sickness accounts follow the whole-day bookings as the
   calculation library counts them: half days up to today taken, after
   today planned. The rest of the leave of last year is carried over. */
SET TERM ^ ;

EXECUTE BLOCK
AS
  DECLARE VARIABLE PNR INTEGER;
  DECLARE VARIABLE ZEITTYP VARCHAR(10);
  DECLARE VARIABLE JAHR INTEGER;
  DECLARE VARIABLE TAGE INTEGER;
  DECLARE VARIABLE GEPLANT INTEGER;
BEGIN
  FOR SELECT B.PERSONALNR, A.ZEITTYP, EXTRACT(YEAR FROM B.DATUM),
             SUM(IIF(B.DATUM <= CAST('TODAY' AS DATE), IIF(B.AUTOBUCHTYP = 2, 1, 2), 0)),
             SUM(IIF(B.DATUM > CAST('TODAY' AS DATE), IIF(B.AUTOBUCHTYP = 2, 1, 2), 0))
        FROM ZT_BUCHUNG B JOIN ZT_ZEITART A ON A.ZEITART = B.ZEITART
        WHERE B.VON < '1899-12-31'
        GROUP BY 1, 2, 3
        INTO :PNR, :ZEITTYP, :JAHR, :TAGE, :GEPLANT
  DO
    UPDATE ZT_ZEITTYP SET TAGE = :TAGE, GEPLANT = :GEPLANT
      WHERE ZEITTYP = :ZEITTYP AND PERSONALNR = :PNR AND JAHR = :JAHR;
END^

SET TERM ; ^

UPDATE ZT_ZEITTYP Z SET
  VORJAHR = (SELECT MAXVALUE(V.VORJAHR + V.ANSPRUCH - V.VERFALLEN - (V.TAGE + V.GEPLANT) / 2, 0)
               FROM ZT_ZEITTYP V
               WHERE V.ZEITTYP = Z.ZEITTYP AND V.PERSONALNR = Z.PERSONALNR AND V.JAHR = Z.JAHR - 1)
  WHERE Z.ZEITTYP = 'U' AND Z.JAHR = EXTRACT(YEAR FROM CAST('TODAY' AS DATE));

/* One message of type 1 per leader and deputy, the reminder is on where a
   decision is open. */
INSERT INTO ZT_NACHRICHTEN (GUID, PERSONALNR, NACHRICHT, ERINNERN, TYP, SATZUUID, AENDBED, AENDDATUM,
                            CREATEBED, CREATEDATUM)
  SELECT UUID_TO_CHAR(GEN_UUID()), L.PERSONALNR, 'Neue Antr' || ASCII_CHAR(228) || 'ge vorhanden',
         IIF(EXISTS (SELECT 1 FROM ZT_ANTRAG_STATUS S JOIN ZT_MG G ON G.GUID = S.MG_GUID
                     WHERE S.STATUS = '' AND (G.GRUPPENLEITER = L.PERSONALNR OR G.STELLVERTETER = L.PERSONALNR)),
             '1', '0'),
         1, UUID_TO_CHAR(GEN_UUID()), 'demo', CAST('TODAY' AS DATE), 'demo', CAST('TODAY' AS DATE)
    FROM (SELECT GRUPPENLEITER AS PERSONALNR FROM ZT_MG WHERE SATZART = 'A' AND GRUPPENLEITER > 0
          UNION
          SELECT STELLVERTETER FROM ZT_MG WHERE SATZART = 'A' AND STELLVERTETER > 0) L;

COMMIT;
