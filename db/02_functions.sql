/* Server functions. */

SET TERM ^ ;

/* Date and time as "dd.mm.yyyy hh:nn:ss" (seconds cut, not rounded).
   Datetimetostr("now") reads the clock of the server. */
CREATE FUNCTION DATETIMETOSTR (D DATE)
RETURNS VARCHAR(19)
AS
BEGIN
  IF (D IS NULL) THEN
    RETURN NULL;
  RETURN LPAD(EXTRACT(DAY FROM D), 2, '0') || '.' ||
         LPAD(EXTRACT(MONTH FROM D), 2, '0') || '.' ||
         LPAD(EXTRACT(YEAR FROM D), 4, '0') || ' ' ||
         LPAD(EXTRACT(HOUR FROM D), 2, '0') || ':' ||
         LPAD(EXTRACT(MINUTE FROM D), 2, '0') || ':' ||
         LPAD(CAST(FLOOR(EXTRACT(SECOND FROM D)) AS INTEGER), 2, '0');
END^

SET TERM ; ^

COMMIT;
