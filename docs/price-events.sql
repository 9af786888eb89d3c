/* Triggers that announce price changes to pelnor-serverd and pelnor-server as the Firebird event
   'pelnor_prices'. Installing them is the shop's decision; the price server never does. Run once with

     isql-fb -user USER -password PASSWORD DATABASE -i docs/price-events.sql

   (DATABASE as host:path, the same database the price server reads). docs/price-events-drop.sql removes
   them again. Each trigger posts the event only when a column that the price table is built from changes,
   so that other work on these tables (stock, costs) does not make the price server reload. The event
   reaches the price server when the transaction commits; a rollback announces nothing. */

SET SQL DIALECT 1;
SET TERM ^ ;

/* Products: code, description, price, promotion, the active flag, and the key that joins the variants. */
CREATE OR ALTER TRIGGER PELNOR_PRODUTO_PRICES FOR Produto
ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 32000
AS
BEGIN
  IF (INSERTING OR DELETING
      OR NEW.Codprod IS DISTINCT FROM OLD.Codprod
      OR NEW.Referencia IS DISTINCT FROM OLD.Referencia
      OR NEW.Descricao IS DISTINCT FROM OLD.Descricao
      OR NEW.Preco IS DISTINCT FROM OLD.Preco
      OR NEW.PrecoPromo IS DISTINCT FROM OLD.PrecoPromo
      OR NEW.DataIniPromo IS DISTINCT FROM OLD.DataIniPromo
      OR NEW.DataFimPromo IS DISTINCT FROM OLD.DataFimPromo
      OR NEW.Ativo IS DISTINCT FROM OLD.Ativo) THEN
    POST_EVENT 'pelnor_prices';
END^

/* Variants: their bar codes and their own prices. */
CREATE OR ALTER TRIGGER PELNOR_PRODGRADE_PRICES FOR ProdGrade
ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 32000
AS
BEGIN
  IF (INSERTING OR DELETING
      OR NEW.Codprod IS DISTINCT FROM OLD.Codprod
      OR NEW.Codgrade IS DISTINCT FROM OLD.Codgrade
      OR NEW.Codbarra IS DISTINCT FROM OLD.Codbarra
      OR NEW.PrecoGrade IS DISTINCT FROM OLD.PrecoGrade) THEN
    POST_EVENT 'pelnor_prices';
END^

/* Variant names: part of each variant's description (through the procedure pdescricaograde). */
CREATE OR ALTER TRIGGER PELNOR_GRADE_PRICES FOR Grade
ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 32000
AS
BEGIN
  IF (INSERTING OR DELETING
      OR NEW.Codgrade IS DISTINCT FROM OLD.Codgrade
      OR NEW.DescricaoGrade IS DISTINCT FROM OLD.DescricaoGrade) THEN
    POST_EVENT 'pelnor_prices';
END^

SET TERM ; ^
COMMIT;
