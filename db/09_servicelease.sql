/* Which of several booking services (ztservice) on one database books.
   ZT_SERVICE_LEASE holds a row per running service: the holder carries
   the fence token of ZT_SERVICE_ZAUN, a stand-in none. ERNEUERT is the
   last renewal by the server clock. The holder locks the one fence row in
   its booking transaction before every call of the calculation library;
   a stand-in that takes over raises the token. ztservice and ztdb add
   these tables to an installation that has none. */
CREATE TABLE ZT_SERVICE_ZAUN (
  ID              SMALLINT NOT NULL,
  TOKEN           INTEGER NOT NULL,
  CONSTRAINT PK_ZT_SERVICE_ZAUN PRIMARY KEY (ID)
);

CREATE TABLE ZT_SERVICE_LEASE (
  RECHNER         VARCHAR(100) NOT NULL,
  PROZESS         INTEGER NOT NULL,
  ADRESSE         VARCHAR(255),
  ATTACHMENT      INTEGER,
  TOKEN           INTEGER,
  SEIT            DATE,
  ERNEUERT        DATE,
  CONSTRAINT PK_ZT_SERVICE_LEASE PRIMARY KEY (RECHNER, PROZESS)
);

COMMIT;

INSERT INTO ZT_SERVICE_ZAUN (ID, TOKEN) VALUES (1, 0);

COMMIT;
