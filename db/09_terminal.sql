/* One row per terminal (computer, desktop user and database as its settings
   name it), written by the terminal itself: its version, the last contact
   (the server's time), the bookings waiting in its journal and the oldest
   one's press time, the refused bookings nobody acknowledged yet, and since
   when it is online or offline. Nothing of a person's booking is kept here.
   "ztdb terminals" lists the rows. ztdb adds this table to an installation
   that has none; a terminal without it writes nothing. */
CREATE TABLE ZT_TERMINAL (
  RECHNER         VARCHAR(100) NOT NULL,
  BENUTZER        VARCHAR(100) NOT NULL,
  DATENBANK       VARCHAR(255) NOT NULL,
  VERSION         VARCHAR(40),
  DBBENUTZER      VARCHAR(63),
  LETZTER_KONTAKT DATE NOT NULL,
  WARTEND         INTEGER NOT NULL,
  AELTESTE        DATE,
  ABGELEHNT       INTEGER NOT NULL,
  ONLINE          SMALLINT NOT NULL,
  SEIT            DATE,
  CONSTRAINT PK_ZT_TERMINAL PRIMARY KEY (RECHNER, BENUTZER, DATENBANK)
);

COMMIT;
