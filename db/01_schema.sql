/* Test installation: tables and keys.
   SQL dialect 1 (DATE holds date and time), default character set WIN1252.
   Every script of this folder is plain ASCII. */

/* ================================================================ time recording */

/* One row per booking interval, written by the calculation library and the
   booking service. The terminal only releases leave bookings. */
CREATE TABLE ZT_BUCHUNG (
  GUID            VARCHAR(36) NOT NULL,
  PERSONALNR      INTEGER,
  DATUM           DATE,
  VON             DATE,
  BIS             DATE,
  STD             INTEGER,
  ZEITART         VARCHAR(10),
  KSTNR           INTEGER,
  KOSTENTRAEGER   VARCHAR(12),
  TEXT            VARCHAR(255),
  KG              INTEGER,
  AUTOBUCHTYP     INTEGER,
  ZT_INFO         INTEGER,
  ANTRAG          VARCHAR(36),
  FREIGABEVON     VARCHAR(100),
  FREIGABEAM      DATE,
  KORREKTUR       INTEGER,
  QUELLE          VARCHAR(100),
  AENDBED         VARCHAR(100),
  AENDDATUM       DATE,
  CREATEBED       VARCHAR(100),
  CREATEDATUM     DATE,
  CONSTRAINT PK_ZT_BUCHUNG PRIMARY KEY (GUID)
);

/* Booking queue: the terminal inserts, the booking service books and removes
   in press order: DATUM is the time of the press, SEQ (set by a trigger from
   ZT_SERVICE_SEQ) the order of insertion, which decides between equal times. */
CREATE TABLE ZT_SERVICE (
  GUID            VARCHAR(36) NOT NULL,
  DATUM           DATE,
  BUCHUNG         VARCHAR(2000),
  SEQ             INTEGER,
  CONSTRAINT PK_ZT_SERVICE PRIMARY KEY (GUID)
);

CREATE SEQUENCE ZT_SERVICE_SEQ;

/* Commands the booking service could not book: the queue row as it was,
   the reason and when it was set aside. Nothing books them again by itself. */
CREATE TABLE ZT_SERVICE_FEHLER (
  GUID            VARCHAR(36) NOT NULL,
  DATUM           DATE,
  BUCHUNG         VARCHAR(2000),
  FEHLER          VARCHAR(2000),
  FEHLERDATUM     DATE,
  CONSTRAINT PK_ZT_SERVICE_FEHLER PRIMARY KEY (GUID)
);

CREATE TABLE ZT_ZEITART (
  ZEITART         VARCHAR(10) NOT NULL,
  BEZEICHNUNG     VARCHAR(60),
  ZEITTYP         VARCHAR(5),
  FARBE           INTEGER,
  KUERZEL         VARCHAR(10),
  SOLLZEITTYP     INTEGER,
  SATZUUID        VARCHAR(36),
  AENDBED         VARCHAR(100),
  AENDDATUM       DATE,
  CREATEBED       VARCHAR(100),
  CREATEDATUM     DATE,
  CONSTRAINT PK_ZT_ZEITART PRIMARY KEY (ZEITART)
);

/* Day models. SATZART "A" rows are model headers. Times of day are seconds
   after midnight: TAGESBEGINN starts the booking day (a shift that began the
   day before belongs to it until then), BEGINN/ENDE frame the planned shift. */
CREATE TABLE ZT_TM (
  GUID            VARCHAR(36) NOT NULL,
  SATZART         VARCHAR(2),
  TAGESMODELL     VARCHAR(10),
  TAGESMODELLNR   INTEGER,
  KUERZEL         VARCHAR(10),
  FARBE           INTEGER,
  BEZEICHNUNG     VARCHAR(60),
  SOLLZEIT        INTEGER,
  SOLLZEIT2       INTEGER,
  TAGESBEGINN     INTEGER,
  BEGINN          INTEGER,
  ENDE            INTEGER,
  SATZUUID        VARCHAR(36),
  AENDBED         VARCHAR(100),
  AENDDATUM       DATE,
  CREATEBED       VARCHAR(100),
  CREATEDATUM     DATE,
  CONSTRAINT PK_ZT_TM PRIMARY KEY (GUID)
);

/* Day model of an employee per day. */
CREATE TABLE ZT_KALENDER (
  PERSONALNR      INTEGER NOT NULL,
  DATUM           DATE NOT NULL,
  TM_GUID         VARCHAR(36),
  CONSTRAINT PK_ZT_KALENDER PRIMARY KEY (PERSONALNR, DATUM)
);

/* Leave account per time-type class, employee and year. TAGE and GEPLANT
   count half days. */
CREATE TABLE ZT_ZEITTYP (
  ZEITTYP         VARCHAR(5) NOT NULL,
  PERSONALNR      INTEGER NOT NULL,
  JAHR            INTEGER NOT NULL,
  VORJAHR         DOUBLE PRECISION,
  ANSPRUCH        DOUBLE PRECISION,
  VERFALLEN       DOUBLE PRECISION,
  TAGE            INTEGER,
  GEPLANT         INTEGER,
  CONSTRAINT PK_ZT_ZEITTYP PRIMARY KEY (ZEITTYP, PERSONALNR, JAHR)
);

/* Year of an employee. JAHRANZ has one slot per day of the year (the short
   letter of the day model). The only unique index is descending, so dataset key
   discovery finds no key for this table. */
CREATE TABLE ZT_JAHR (
  PERSONALNR      INTEGER NOT NULL,
  JAHR            INTEGER NOT NULL,
  JAHRANZ         VARCHAR(400)
);

/* ================================================================ leave requests */

CREATE TABLE ZT_ANTRAG (
  GUID            VARCHAR(36) NOT NULL,
  PERSONALNR      INTEGER,
  VOM             DATE,
  ZEITART         VARCHAR(10),
  VON             DATE,
  BIS             DATE,
  TEXT            VARCHAR(255),
  STATUS          INTEGER,
  ANFANG          INTEGER,
  MITTE           INTEGER,
  ENDE            INTEGER,
  SATZUUID        VARCHAR(36),
  AENDBED         VARCHAR(100),
  AENDDATUM       DATE,
  CREATEBED       VARCHAR(100),
  CREATEDATUM     DATE,
  CONSTRAINT PK_ZT_ANTRAG PRIMARY KEY (GUID)
);

/* One decision per request and group: STATUS empty = open, "1" rejected,
   "2" approved. */
CREATE TABLE ZT_ANTRAG_STATUS (
  A_GUID          VARCHAR(36) NOT NULL,
  MG_GUID         VARCHAR(36) NOT NULL,
  STATUS          VARCHAR(2) DEFAULT '',
  PERSONALNR      INTEGER,
  BEARBEITETAM    DATE,
  SATZUUID        VARCHAR(36),
  AENDBED         VARCHAR(100),
  AENDDATUM       DATE,
  CREATEBED       VARCHAR(100),
  CREATEDATUM     DATE,
  CONSTRAINT PK_ZT_ANTRAG_STATUS PRIMARY KEY (A_GUID, MG_GUID)
);

/* Groups (SATZART "A") and memberships (SATZART "B", PARENT = group GUID).
   A membership with an empty AbDatum/BisDatum is open on that side. */
CREATE TABLE ZT_MG (
  GUID              VARCHAR(36) NOT NULL,
  SATZART           VARCHAR(2),
  GRUPPE            VARCHAR(20),
  BEZEICHNUNG       VARCHAR(60),
  MINIMALBESETZUNG  INTEGER,
  GRUPPENLEITER     INTEGER,
  STELLVERTETER     INTEGER,
  PARENT            VARCHAR(36),
  PERSONALNR        INTEGER,
  ABDATUM           DATE,
  BISDATUM          DATE,
  SATZUUID          VARCHAR(36),
  AENDBED           VARCHAR(100),
  AENDDATUM         DATE,
  CREATEBED         VARCHAR(100),
  CREATEDATUM       DATE,
  CONSTRAINT PK_ZT_MG PRIMARY KEY (GUID)
);

/* Messages to persons. TYP 1 = new leave requests to decide. */
CREATE TABLE ZT_NACHRICHTEN (
  GUID            VARCHAR(36) NOT NULL,
  PERSONALNR      INTEGER,
  NACHRICHT       VARCHAR(1000),
  ERINNERN        VARCHAR(1),
  TYP             INTEGER,
  SATZUUID        VARCHAR(36),
  AENDBED         VARCHAR(100),
  AENDDATUM       DATE,
  CREATEBED       VARCHAR(100),
  CREATEDATUM     DATE,
  CONSTRAINT PK_ZT_NACHRICHTEN PRIMARY KEY (GUID)
);

/* ================================================================ master data */

CREATE TABLE CM_PERSONAL (
  PERSONALNR      INTEGER NOT NULL,
  ANREDE          VARCHAR(20),
  NAME1           VARCHAR(60),
  EINTRITT        DATE,
  AUSTRITT        DATE,
  STAMMZEITART    VARCHAR(10),
  STAMMKST        INTEGER,
  STAMMKTR        VARCHAR(12),
  GEBDATUM        DATE,
  ZTNR            VARCHAR(20),
  SATZUUID        VARCHAR(36),
  AENDBED         VARCHAR(100),
  AENDDATUM       DATE,
  CREATEBED       VARCHAR(100),
  CREATEDATUM     DATE,
  CONSTRAINT PK_CM_PERSONAL PRIMARY KEY (PERSONALNR)
);

/* Holidays. FILIALE 0 = every branch, OK "1" = the day counts as a holiday. */
CREATE TABLE CM_FEIERTAG (
  DATUM           DATE NOT NULL,
  FILIALE         INTEGER NOT NULL,
  OK              VARCHAR(1),
  BEZEICHNUNG     VARCHAR(60),
  SATZUUID        VARCHAR(36),
  AENDBED         VARCHAR(100),
  AENDDATUM       DATE,
  CREATEBED       VARCHAR(100),
  CREATEDATUM     DATE,
  CONSTRAINT PK_CM_FEIERTAG PRIMARY KEY (DATUM, FILIALE)
);

/* Cost centres. */
CREATE TABLE KST (
  KSTNR           INTEGER NOT NULL,
  BEZEICH1        VARCHAR(60),
  SUCHNAME        VARCHAR(30),
  SATZUUID        VARCHAR(36),
  AENDBED         VARCHAR(100),
  AENDDATUM       DATE,
  CREATEBED       VARCHAR(100),
  CREATEDATUM     DATE,
  CONSTRAINT PK_KST PRIMARY KEY (KSTNR)
);

/* Cost units. */
CREATE TABLE KTR (
  KTRNR           VARCHAR(12) NOT NULL,
  BEZEICH1        VARCHAR(60),
  SUCHNAME        VARCHAR(30),
  SATZUUID        VARCHAR(36),
  AENDBED         VARCHAR(100),
  AENDDATUM       DATE,
  CREATEBED       VARCHAR(100),
  CREATEDATUM     DATE,
  CONSTRAINT PK_KTR PRIMARY KEY (KTRNR)
);

/* ================================================================ operators, locks, definitions */

/* Operators of the programs of the installation. PASSWORT holds the scrambled
   password (every Windows-1252 byte XOR the key of the operator
   administration), NULL = none. */
CREATE TABLE USERTABLE (
  PROGRAMM        VARCHAR(20) NOT NULL,
  BEDIENERNR      VARCHAR(20) NOT NULL,
  PERSONALNR      INTEGER,
  PASSWORT        VARCHAR(60),
  NAME            VARCHAR(60),
  SATZUUID        VARCHAR(36),
  AENDBED         VARCHAR(100),
  AENDDATUM       DATE,
  CREATEBED       VARCHAR(100),
  CREATEDATUM     DATE,
  CONSTRAINT PK_USERTABLE PRIMARY KEY (PROGRAMM, BEDIENERNR)
);

/* Lock rows of QOR_LOCK20. DATEI "$BEDIENER$" rows are operator sessions
   (REFERENZ = operator, DATUM = reference time of the session), other rows
   lock one record (DATUM = locked since). The key makes two grants of the
   same lock collide instead of both succeeding. */
CREATE TABLE LOCKING (
  DATEI           VARCHAR(64) NOT NULL,
  REFERENZ        VARCHAR(250) NOT NULL,
  BEDIENER        VARCHAR(100),
  RECHNER         VARCHAR(100),
  DATUM           DATE,
  CONSTRAINT PK_LOCKING PRIMARY KEY (DATEI, REFERENZ)
);

/* Definitions of the installation. SATZART "TI" rows are number ranges:
   IND1 table, IND2.. record-kind values, F2 key field, W1 lowest, W2 highest,
   W3 last given out, W4 step. */
CREATE TABLE QORDEF (
  SATZART         VARCHAR(10) NOT NULL,
  IND1            VARCHAR(40) DEFAULT '' NOT NULL,
  IND2            VARCHAR(40) DEFAULT '' NOT NULL,
  IND3            VARCHAR(40) DEFAULT '' NOT NULL,
  IND4            VARCHAR(40) DEFAULT '' NOT NULL,
  IND5            VARCHAR(40) DEFAULT '' NOT NULL,
  F1              VARCHAR(100),
  F2              VARCHAR(100),
  W1              VARCHAR(255),
  W2              VARCHAR(255),
  W3              VARCHAR(255),
  W4              VARCHAR(255),
  CONSTRAINT PK_QORDEF PRIMARY KEY (SATZART, IND1, IND2, IND3, IND4, IND5)
);

COMMIT;

/* ================================================================ indexes */

CREATE UNIQUE DESCENDING INDEX ZT_JAHR_PERSJAHR ON ZT_JAHR (PERSONALNR, JAHR);

CREATE INDEX ZT_BUCHUNG_PERSDATUM ON ZT_BUCHUNG (PERSONALNR, DATUM);
CREATE INDEX ZT_BUCHUNG_ANTRAG ON ZT_BUCHUNG (ANTRAG);
CREATE INDEX ZT_TM_SATZART ON ZT_TM (SATZART);
CREATE INDEX ZT_ANTRAG_PERSONALNR ON ZT_ANTRAG (PERSONALNR);
CREATE INDEX ZT_MG_PARENT ON ZT_MG (PARENT);
CREATE INDEX ZT_MG_PERSONALNR ON ZT_MG (PERSONALNR);
CREATE INDEX ZT_NACHRICHTEN_PERSONALNR ON ZT_NACHRICHTEN (PERSONALNR);
CREATE INDEX LOCKING_BEDIENER ON LOCKING (BEDIENER);
CREATE INDEX ZT_SERVICE_REIHENFOLGE ON ZT_SERVICE (DATUM, SEQ);

COMMIT;

/* Every installation has at least this row: the clock of the server is read
   with a select on the first row of QORDEF. */
INSERT INTO QORDEF (SATZART, IND1, F1, W1) VALUES ('DB', 'VERSION', 'Testinstallation Stechkonsole', '1');

COMMIT;
