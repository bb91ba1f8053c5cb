/* Bookings of leave requests still to be removed. A rejection, a withdrawal
   or a deletion commits its change of the request together with a row here,
   then the calculation library removes the bookings of the request (those of
   PERSONALNR from VON to BIS whose ANTRAG is A_GUID), then the row goes. A row
   left behind (the library refused, the connection broke, the program ended)
   is completed by the next terminal that opens a leave window. ztdb adds this
   table to an installation that has none. */
CREATE TABLE ZT_ANTRAG_LOESCHEN (
  A_GUID          VARCHAR(36) NOT NULL,
  PERSONALNR      INTEGER NOT NULL,
  VON             DATE NOT NULL,
  BIS             DATE NOT NULL,
  DATUM           DATE,
  RECHNER         VARCHAR(100),
  CONSTRAINT PK_ZT_ANTRAG_LOESCHEN PRIMARY KEY (A_GUID)
);

COMMIT;
