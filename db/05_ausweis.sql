/* Badges of the terminal at the door: a badge number read by the reader
   books for PERSONALNR while the day lies between GUELTIGAB and GUELTIGBIS
   (both included, NULL = open) and GESPERRT is 0. ztdb adds this table to
   an installation that has none. */
CREATE TABLE ZT_AUSWEIS (
  AUSWEISNR       VARCHAR(20) NOT NULL,
  PERSONALNR      INTEGER NOT NULL,
  GUELTIGAB       DATE,
  GUELTIGBIS      DATE,
  GESPERRT        SMALLINT DEFAULT 0 NOT NULL,
  AENDBED         VARCHAR(100),
  AENDDATUM       DATE,
  CONSTRAINT PK_ZT_AUSWEIS PRIMARY KEY (AUSWEISNR)
);

CREATE INDEX ZT_AUSWEIS_PERSONALNR ON ZT_AUSWEIS (PERSONALNR);

COMMIT;
