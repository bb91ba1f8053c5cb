/* One row per leader or deputy whom a leave request submission reminded of
   new requests (ZT_NACHRICHTEN, TYP 1), with the time of the last reminder.
   A submission writes the row of a person before it counts and writes that
   person's reminder, so two submissions that remind the same person at once
   take turns and the person keeps one reminder. ztdb adds this table to an
   installation that has none. */
CREATE TABLE ZT_ANTRAG_ERINNERUNG (
  PERSONALNR      INTEGER NOT NULL,
  DATUM           DATE,
  CONSTRAINT PK_ZT_ANTRAG_ERINNERUNG PRIMARY KEY (PERSONALNR)
);

COMMIT;
