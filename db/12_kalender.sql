/* Calendar feeds of the leave of a group: one row per token handed out. Only the SHA-256
   of the token (lower-case hex) is kept, and KENNUNG, the first ten characters of that hash,
   names it in lists and on revocation. A revoked token keeps its row (WIDERRUFEN set), so
   that the list tells what happened to it. ztdb adds this table to an installation that
   has none. */
CREATE TABLE ZT_KALENDER_TOKEN (
  KENNUNG         VARCHAR(10) NOT NULL,
  HASH            VARCHAR(64) NOT NULL,
  MG_GUID         VARCHAR(36) NOT NULL,
  ERSTELLT        DATE,
  WIDERRUFEN      DATE,
  CONSTRAINT PK_ZT_KALENDER_TOKEN PRIMARY KEY (KENNUNG)
);

CREATE UNIQUE INDEX ZT_KALENDER_TOKEN_HASH ON ZT_KALENDER_TOKEN (HASH);

COMMIT;
