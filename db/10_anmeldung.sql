/* The sign-on of the terminal. The terminal sends the operator number and
   the password scrambled as the operator administration stores it, and the
   server compares them, so the terminal needs no right to read USERTABLE.
   Wrong passwords are kept in ZT_ANMELDEFEHLER with the server clock. Five
   of them within 15 minutes refuse the name for 5 minutes after the last,
   whether the operator exists or not, before any password is looked at.
   ERGEBNIS 0   signed on: BEDIENERNR, PERSONALNR, NAME1, EINTRITT, AUSTRITT
                of the operator, the wrong passwords of the name are forgotten
            1   wrong password, or no such operator: recorded, no row data
            2   refused until GESPERRTBIS: nothing recorded, nothing compared
   FEHLVERSUCHE: the wrong passwords of the name within the last 15 minutes,
   this one included. JETZT: the server clock.
   The row of the name in ZT_ANMELDESPERRE is updated first: a second
   sign-on for the same name waits there until the first is committed.
   ztdb create and ztdb upgrade run this script. */

SET TERM ^ ;

CREATE OR ALTER PROCEDURE ZT_ANMELDUNG (
  BEDIENER   VARCHAR(100),
  PASSWORT   VARCHAR(300),
  RECHNER    VARCHAR(100))
RETURNS (
  ERGEBNIS     INTEGER,
  BEDIENERNR   VARCHAR(100),
  PERSONALNR   INTEGER,
  NAME1        VARCHAR(200),
  EINTRITT     DATE,
  AUSTRITT     DATE,
  GESPERRTBIS  DATE,
  FEHLVERSUCHE INTEGER,
  JETZT        DATE)
AS
DECLARE VARIABLE NAME VARCHAR(100);
DECLARE VARIABLE GESPEICHERT VARCHAR(300);
DECLARE VARIABLE GEFUNDEN INTEGER;
DECLARE VARIABLE T DATE;
DECLARE VARIABLE T1 DATE;
DECLARE VARIABLE T2 DATE;
DECLARE VARIABLE T3 DATE;
DECLARE VARIABLE T4 DATE;
DECLARE VARIABLE T5 DATE;
DECLARE VARIABLE N INTEGER;
BEGIN
  JETZT = CURRENT_TIMESTAMP;
  NAME = LOWER(TRIM(COALESCE(BEDIENER, '')));
  UPDATE OR INSERT INTO ZT_ANMELDESPERRE (BEDIENERNR, VERSUCH) VALUES (:NAME, :JETZT)
    MATCHING (BEDIENERNR);

  /* The five latest wrong passwords move through T1 .. T5, oldest first. */
  N = 0;
  FEHLVERSUCHE = 0;
  FOR SELECT ZEITPUNKT FROM ZT_ANMELDEFEHLER
    WHERE BEDIENERNR = :NAME AND ZEITPUNKT > DATEADD(-20 MINUTE TO :JETZT)
    ORDER BY ZEITPUNKT
    INTO :T
  DO
  BEGIN
    T1 = T2;
    T2 = T3;
    T3 = T4;
    T4 = T5;
    T5 = T;
    N = N + 1;
    IF (T > DATEADD(-15 MINUTE TO JETZT)) THEN
      FEHLVERSUCHE = FEHLVERSUCHE + 1;
    IF (N >= 5 AND DATEDIFF(MILLISECOND FROM T1 TO T5) <= 900000 AND
        DATEADD(5 MINUTE TO T5) > JETZT) THEN
      GESPERRTBIS = DATEADD(5 MINUTE TO T5);
  END
  IF (GESPERRTBIS IS NOT NULL) THEN
  BEGIN
    ERGEBNIS = 2;
    SUSPEND;
    EXIT;
  END

  GEFUNDEN = 0;
  SELECT FIRST 1 1, A.BEDIENERNR, A.PERSONALNR, A.PASSWORT, P.NAME1, P.EINTRITT, P.AUSTRITT
    FROM USERTABLE A LEFT JOIN CM_PERSONAL P ON P.PERSONALNR = A.PERSONALNR
    WHERE A.PROGRAMM = 'TAMOR' AND LOWER(A.BEDIENERNR) = :NAME
    INTO :GEFUNDEN, :BEDIENERNR, :PERSONALNR, :GESPEICHERT, :NAME1, :EINTRITT, :AUSTRITT;
  /* Exactly the stored text: the lengths too, since equal texts may differ
     by trailing blanks. */
  IF (GEFUNDEN = 1 AND COALESCE(GESPEICHERT, '') = COALESCE(PASSWORT, '') AND
      CHAR_LENGTH(COALESCE(GESPEICHERT, '')) = CHAR_LENGTH(COALESCE(PASSWORT, ''))) THEN
  BEGIN
    ERGEBNIS = 0;
    DELETE FROM ZT_ANMELDEFEHLER WHERE BEDIENERNR = :NAME;
    FEHLVERSUCHE = 0;
  END
  ELSE
  BEGIN
    ERGEBNIS = 1;
    BEDIENERNR = NULL;
    PERSONALNR = NULL;
    NAME1 = NULL;
    EINTRITT = NULL;
    AUSTRITT = NULL;
    INSERT INTO ZT_ANMELDEFEHLER (GUID, BEDIENERNR, ZEITPUNKT, RECHNER)
      VALUES (UUID_TO_CHAR(GEN_UUID()), :NAME, :JETZT, :RECHNER);
    FEHLVERSUCHE = FEHLVERSUCHE + 1;
    /* Names typed once and never again do not pile up. Another sign-on may
       be removing the same old rows: then they are left to it. */
    BEGIN
      DELETE FROM ZT_ANMELDEFEHLER WHERE ZEITPUNKT < DATEADD(-1 DAY TO :JETZT);
      DELETE FROM ZT_ANMELDESPERRE WHERE VERSUCH < DATEADD(-1 DAY TO :JETZT);
      WHEN ANY DO
      BEGIN
      END
    END
  END
  SUSPEND;
END^

SET TERM ; ^

COMMIT;

/* The procedure reads and writes these tables with rights of its own. */
GRANT SELECT ON USERTABLE TO PROCEDURE ZT_ANMELDUNG;
GRANT SELECT ON CM_PERSONAL TO PROCEDURE ZT_ANMELDUNG;
GRANT SELECT, INSERT, DELETE ON ZT_ANMELDEFEHLER TO PROCEDURE ZT_ANMELDUNG;
GRANT SELECT, INSERT, UPDATE, DELETE ON ZT_ANMELDESPERRE TO PROCEDURE ZT_ANMELDUNG;

COMMIT;
