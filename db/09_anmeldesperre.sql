/* One row per operator number typed at a sign-on (trimmed, in lower case),
   so that the sign-on procedure ZT_ANMELDUNG holds one lock per name while
   it counts and records wrong passwords: two terminals never both get the
   same last guess. VERSUCH is the server time of the last sign-on for the
   name. ztdb adds this table to an installation that has none. */
CREATE TABLE ZT_ANMELDESPERRE (
  BEDIENERNR      VARCHAR(100) NOT NULL,
  VERSUCH         DATE,
  CONSTRAINT PK_ZT_ANMELDESPERRE PRIMARY KEY (BEDIENERNR)
);

COMMIT;
