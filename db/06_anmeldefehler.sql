/* Failed sign-ons, one row per wrong password, for every operator number
   typed (known or not), so that all terminals of the installation count
   them together. A successful sign-on removes the rows of its operator.
   ztdb adds this table to an installation that has none. */
CREATE TABLE ZT_ANMELDEFEHLER (
  GUID            VARCHAR(36) NOT NULL,
  BEDIENERNR      VARCHAR(100) NOT NULL,
  ZEITPUNKT       DATE NOT NULL,
  RECHNER         VARCHAR(100),
  CONSTRAINT PK_ZT_ANMELDEFEHLER PRIMARY KEY (GUID)
);

CREATE INDEX ZT_ANMELDEFEHLER_BEDIENER ON ZT_ANMELDEFEHLER (BEDIENERNR, ZEITPUNKT);

COMMIT;
