/* Who holds an operator session of LOCKING, told by the server itself. The
   terminal that holds the session keeps one of the two rows of its BED_PROG
   updated in a transaction it never ends while its connection lives; the
   server ends that transaction with the connection, whoever the database
   user. A row another connection can lock (nowait) belongs to a terminal
   that is gone. Two rows, so that the transaction can be renewed (and hold
   back no garbage collection) while the other row stays locked. A renewal
   leaves the row it lets go naming its holder: computer, process, since
   when. ztdb adds this table to an installation that has none. */
CREATE TABLE ZT_BEDIENER_HALTER (
  BED_PROG        VARCHAR(100) NOT NULL,
  PLATZ           SMALLINT NOT NULL,
  RECHNER         VARCHAR(100),
  PROZESS         INTEGER,
  SEIT            DATE,
  CONSTRAINT PK_ZT_BEDIENER_HALTER PRIMARY KEY (BED_PROG, PLATZ)
);

COMMIT;
