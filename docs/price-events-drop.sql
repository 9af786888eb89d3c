/* Removes the triggers of docs/price-events.sql, and nothing else:

     isql-fb -user USER -password PASSWORD DATABASE -i docs/price-events-drop.sql

   It drops each trigger that docs/price-events.sql marked as its own (its description begins with
   "pelnor price events: "), and the three that the script's first version made. The price server then
   reloads only on Reload, SIGHUP and its timed reload. Running it again finds nothing to drop. */

SET SQL DIALECT 1;
SET BAIL ON;
SET TERM ^ ;

EXECUTE BLOCK
AS
  DECLARE trigger_name VARCHAR(31);
BEGIN
  FOR SELECT TRIM(rdb$trigger_name) FROM rdb$triggers
      WHERE rdb$description STARTING WITH 'pelnor price events: '
         OR rdb$trigger_name IN ('PELNOR_PRODUTO_PRICES', 'PELNOR_PRODGRADE_PRICES', 'PELNOR_GRADE_PRICES')
      INTO :trigger_name
  DO
    EXECUTE STATEMENT 'DROP TRIGGER ' || trigger_name;
END^

SET TERM ; ^
COMMIT;
