/* Removes what docs/price-events.sql installed, and nothing else:

     isql-fb -user USER -password PASSWORD DATABASE -i docs/price-events-drop.sql

   It drops each trigger that docs/price-events.sql marked as its own (its description begins with
   "pelnor price events: "), the three that the script's first version made, the change log with its
   sequence, and the indexes PELNOR_PRODUTO_REF, PELNOR_PRODGRADE_BARCODE and PELNOR_PRODUTO_DESCRIPTION. The price server then reloads
   only on Reload, SIGHUP and its timed reload. Running it again finds nothing to drop. */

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
  IF (EXISTS (SELECT 1 FROM rdb$relations WHERE rdb$relation_name = 'PELNOR_PRICE_CHANGES')) THEN
    EXECUTE STATEMENT 'DROP TABLE PELNOR_PRICE_CHANGES';
  IF (EXISTS (SELECT 1 FROM rdb$relations WHERE rdb$relation_name = 'PELNOR_PRICE_CHANGES_TRIMMED')) THEN
    EXECUTE STATEMENT 'DROP TABLE PELNOR_PRICE_CHANGES_TRIMMED';
  IF (EXISTS (SELECT 1 FROM rdb$generators WHERE rdb$generator_name = 'PELNOR_PRICE_CHANGE_SEQ')) THEN
    EXECUTE STATEMENT 'DROP SEQUENCE PELNOR_PRICE_CHANGE_SEQ';
  IF (EXISTS (SELECT 1 FROM rdb$indices WHERE rdb$index_name = 'PELNOR_PRODUTO_REF')) THEN
    EXECUTE STATEMENT 'DROP INDEX PELNOR_PRODUTO_REF';
  IF (EXISTS (SELECT 1 FROM rdb$indices WHERE rdb$index_name = 'PELNOR_PRODGRADE_BARCODE')) THEN
    EXECUTE STATEMENT 'DROP INDEX PELNOR_PRODGRADE_BARCODE';
  IF (EXISTS (SELECT 1 FROM rdb$indices WHERE rdb$index_name = 'PELNOR_PRODUTO_DESCRIPTION')) THEN
    EXECUTE STATEMENT 'DROP INDEX PELNOR_PRODUTO_DESCRIPTION';
END^

SET TERM ; ^
COMMIT;
