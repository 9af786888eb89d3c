/* Triggers that record price changes for pelnor-serverd and pelnor-server and announce them as the
   Firebird event 'pelnor_prices'. Installing them is the shop's decision; the price server never does. Run
   with

     isql-fb -user USER -password PASSWORD DATABASE -i docs/price-events.sql

   (DATABASE as host:path, the same database the price server reads). docs/price-events-drop.sql removes
   them again; docs/price-events.md says how it works.

   The script assumes nothing about the shop's tables beyond what the load query names: the columns it
   reads from Produto and ProdGrade, and the selectable procedure pdescricaograde. What that procedure
   reads (tables, views, other procedures and functions, in turn) is found in the database's own dependency
   records, RDB$DEPENDENCIES. Each table reached gets one trigger, PELNOR_<table>_PRICES, that acts on an
   insert, a delete, or an update of a column read, so that other work on these tables (stock, costs) costs
   the price server nothing. It writes the codes whose rows may have changed into the change log
   PELNOR_PRICE_CHANGES (a product's reference and its variants' barcodes, old and new; a variant's barcode,
   old and new; for a table behind pdescricaograde, whose rows name no product, a line without a code:
   "reload everything") and posts the event. The event reaches the price server when the transaction
   commits; a rollback announces and logs nothing.

   Where Produto.Referencia, ProdGrade.Codbarra or Produto.Descricao has no index, the script adds one
   (PELNOR_PRODUTO_REF, PELNOR_PRODGRADE_BARCODE, PELNOR_PRODUTO_DESCRIPTION), so that the price server reads
   the rows of a changed code, and the rows that sort beside them, without reading the whole table.

   Running it again brings the triggers up to date with the procedure as it is then: it rewrites them and
   drops those of ours on tables that are no longer reached; the change log stays. The whole run is one
   statement: it installs everything or, on an error, nothing. */

SET SQL DIALECT 1;
SET BAIL ON;
SET TERM ^ ;

EXECUTE BLOCK
AS
  DECLARE table_name VARCHAR(31);
  DECLARE columns_read VARCHAR(8000);
  DECLARE column_changed VARCHAR(16000);
  DECLARE trigger_name VARCHAR(31);
  DECLARE installed VARCHAR(8000) = ',';
  DECLARE refused TIMESTAMP;
  DECLARE logged VARCHAR(4000);
BEGIN
  /* Without what the query names this is not the database the price table is read from: stop with an
     error (the failing conversion carries the message) rather than install nothing and succeed. */
  IF (NOT EXISTS (SELECT 1 FROM rdb$relations WHERE rdb$relation_name = 'PRODUTO')
      OR NOT EXISTS (SELECT 1 FROM rdb$relations WHERE rdb$relation_name = 'PRODGRADE')
      OR NOT EXISTS (SELECT 1 FROM rdb$procedures
                     WHERE rdb$procedure_name = 'PDESCRICAOGRADE' AND rdb$package_name IS NULL)) THEN
    refused = CAST('price-events.sql: no Produto, ProdGrade or pdescricaograde in this database' AS TIMESTAMP);

  /* The change log: one line per code that may have changed, numbered by a sequence, with the writing
     transaction (the price server knows from it which lines may still come below the highest it read). */
  IF (NOT EXISTS (SELECT 1 FROM rdb$relations WHERE rdb$relation_name = 'PELNOR_PRICE_CHANGES')) THEN
  BEGIN
    EXECUTE STATEMENT 'CREATE TABLE PELNOR_PRICE_CHANGES (
  SEQ DOUBLE PRECISION NOT NULL PRIMARY KEY,
  TX DOUBLE PRECISION NOT NULL,
  CODE VARCHAR(120),
  CHANGED_AT TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL)';
    EXECUTE STATEMENT 'CREATE INDEX PELNOR_PRICE_CHANGES_TX ON PELNOR_PRICE_CHANGES (TX)';
    EXECUTE STATEMENT 'CREATE INDEX PELNOR_PRICE_CHANGES_AT ON PELNOR_PRICE_CHANGES (CHANGED_AT)';
  END
  /* The highest number trimmed away by age: a price server that had not read that far reloads everything. */
  IF (NOT EXISTS (SELECT 1 FROM rdb$relations WHERE rdb$relation_name = 'PELNOR_PRICE_CHANGES_TRIMMED')) THEN
    EXECUTE STATEMENT 'CREATE TABLE PELNOR_PRICE_CHANGES_TRIMMED (
  ID INTEGER NOT NULL PRIMARY KEY,
  TRIMMED_TO DOUBLE PRECISION NOT NULL)';
  IF (NOT EXISTS (SELECT 1 FROM rdb$generators WHERE rdb$generator_name = 'PELNOR_PRICE_CHANGE_SEQ')) THEN
    EXECUTE STATEMENT 'CREATE SEQUENCE PELNOR_PRICE_CHANGE_SEQ';
  IF (NOT EXISTS (SELECT 1 FROM rdb$index_segments s JOIN rdb$indices i ON i.rdb$index_name = s.rdb$index_name
                  WHERE i.rdb$relation_name = 'PRODUTO' AND s.rdb$field_position = 0
                    AND s.rdb$field_name = 'REFERENCIA' AND i.rdb$expression_source IS NULL)) THEN
    EXECUTE STATEMENT 'CREATE INDEX PELNOR_PRODUTO_REF ON PRODUTO (REFERENCIA)';
  IF (NOT EXISTS (SELECT 1 FROM rdb$index_segments s JOIN rdb$indices i ON i.rdb$index_name = s.rdb$index_name
                  WHERE i.rdb$relation_name = 'PRODGRADE' AND s.rdb$field_position = 0
                    AND s.rdb$field_name = 'CODBARRA' AND i.rdb$expression_source IS NULL)) THEN
    EXECUTE STATEMENT 'CREATE INDEX PELNOR_PRODGRADE_BARCODE ON PRODGRADE (CODBARRA)';
  IF (NOT EXISTS (SELECT 1 FROM rdb$index_segments s JOIN rdb$indices i ON i.rdb$index_name = s.rdb$index_name
                  WHERE i.rdb$relation_name = 'PRODUTO' AND s.rdb$field_position = 0
                    AND s.rdb$field_name = 'DESCRICAO' AND i.rdb$expression_source IS NULL)) THEN
    EXECUTE STATEMENT 'CREATE INDEX PELNOR_PRODUTO_DESCRIPTION ON PRODUTO (DESCRICAO)';

  FOR
    WITH RECURSIVE
      /* What reads what: the dependency records (0 table, 1 view, 5 procedure, 15 function), and for a
         view also its computed columns (3), whose own records name what their expressions read. A routine
         of a package stands for the package's body (19), where its reads are recorded. */
      reads (reader, reader_type, source, source_type) AS (
        SELECT DISTINCT rdb$dependent_name, rdb$dependent_type, COALESCE(rdb$package_name, rdb$depended_on_name),
                        IIF(rdb$package_name IS NULL, rdb$depended_on_type, 19)
          FROM rdb$dependencies
          WHERE rdb$depended_on_type IN (0, 1, 5, 15)
        UNION
        SELECT f.rdb$relation_name, 1, f.rdb$field_source, 3
          FROM rdb$relation_fields f JOIN rdb$relations v ON v.rdb$relation_name = f.rdb$relation_name
          WHERE v.rdb$view_blr IS NOT NULL AND f.rdb$base_field IS NULL),
      /* Everything the load query reaches: Produto, ProdGrade, pdescricaograde, and what they read. The
         path keeps a procedure that calls itself from going round for ever. */
      reached (name, type, path) AS (
        SELECT r.rdb$relation_name, IIF(r.rdb$view_blr IS NULL, 0, 1),
               CAST(',' || TRIM(r.rdb$relation_name) || ',' AS VARCHAR(4000))
          FROM rdb$relations r
          WHERE r.rdb$relation_name IN ('PRODUTO', 'PRODGRADE')
        UNION ALL
        SELECT p.rdb$procedure_name, 5, CAST(',' || TRIM(p.rdb$procedure_name) || ',' AS VARCHAR(4000))
          FROM rdb$procedures p
          WHERE p.rdb$procedure_name = 'PDESCRICAOGRADE' AND p.rdb$package_name IS NULL
        UNION ALL
        SELECT r.source, r.source_type, n.path || TRIM(r.source) || ','
          FROM reached n JOIN reads r ON r.reader = n.name AND r.reader_type = n.type
          WHERE n.type IN (1, 3, 5, 15, 19) AND n.path NOT CONTAINING ',' || TRIM(r.source) || ','),
      /* The table columns read: those the query names itself, and those read by what it reaches. A table
         read only as a whole (a count of its rows) has no column here. */
      watched (table_name, column_name) AS (
        SELECT f.rdb$relation_name, f.rdb$field_name
          FROM rdb$relation_fields f
          WHERE (f.rdb$relation_name = 'PRODUTO'
                 AND f.rdb$field_name IN ('CODPROD', 'REFERENCIA', 'DESCRICAO', 'PRECO', 'PRECOPROMO',
                                          'DATAINIPROMO', 'DATAFIMPROMO', 'ATIVO'))
             OR (f.rdb$relation_name = 'PRODGRADE'
                 AND f.rdb$field_name IN ('CODPROD', 'CODGRADE', 'CODBARRA', 'PRECOGRADE'))
        UNION ALL
        SELECT d.rdb$depended_on_name, d.rdb$field_name
          FROM reached n JOIN rdb$dependencies d
            ON d.rdb$dependent_name = n.name AND d.rdb$dependent_type = n.type
          WHERE n.type IN (1, 3, 5, 15, 19) AND d.rdb$depended_on_type = 0)
    SELECT TRIM(w.table_name),
           CAST(LIST(DISTINCT TRIM(w.column_name), ', ') AS VARCHAR(8000)),
           /* Texts compare equal whatever their trailing blanks, but a description that gains or loses
              them is another text on the shelf: their lengths tell. */
           CAST(LIST(DISTINCT 'NEW.' || TRIM(w.column_name) || ' IS DISTINCT FROM OLD.' || TRIM(w.column_name)
                     || IIF(t.rdb$field_type IN (14, 37), ' OR CHAR_LENGTH(NEW.' || TRIM(w.column_name)
                            || ') IS DISTINCT FROM CHAR_LENGTH(OLD.' || TRIM(w.column_name) || ')', ''),
                     ASCII_CHAR(10) || '      OR ') AS VARCHAR(16000))
      FROM watched w JOIN rdb$relations r ON r.rdb$relation_name = w.table_name
        LEFT JOIN rdb$relation_fields rf
          ON rf.rdb$relation_name = w.table_name AND rf.rdb$field_name = w.column_name
        LEFT JOIN rdb$fields t ON t.rdb$field_name = rf.rdb$field_source
      WHERE r.rdb$view_blr IS NULL AND COALESCE(r.rdb$system_flag, 0) = 0
      GROUP BY w.table_name
      INTO :table_name, :columns_read, :column_changed
  DO
  BEGIN
    /* A name has at most 31 characters: a long table name is cut and made unique by its hash. */
    trigger_name = IIF(CHAR_LENGTH(table_name) <= 17, 'PELNOR_' || table_name || '_PRICES',
                       'PELNOR_' || LEFT(table_name, 10) || '_' || LPAD(MOD(HASH(table_name), 1000000), 6, '0')
                       || '_PRICES');
    /* What the trigger logs: the codes of the rows the change may touch. A code longer than the log's
       column is logged as "everything", never cut into another code. */
    logged = CASE table_name
      WHEN 'PRODUTO' THEN '
    IF (NOT INSERTING) THEN
    BEGIN
      INSERT INTO PELNOR_PRICE_CHANGES (SEQ, TX, CODE)
        SELECT NEXT VALUE FOR PELNOR_PRICE_CHANGE_SEQ, CURRENT_TRANSACTION,
               IIF(CHAR_LENGTH(OLD.REFERENCIA) > 120, NULL, OLD.REFERENCIA)
          FROM RDB$DATABASE WHERE OLD.REFERENCIA IS NOT NULL;
      INSERT INTO PELNOR_PRICE_CHANGES (SEQ, TX, CODE)
        SELECT NEXT VALUE FOR PELNOR_PRICE_CHANGE_SEQ, CURRENT_TRANSACTION,
               IIF(CHAR_LENGTH(G.CODBARRA) > 120, NULL, G.CODBARRA)
          FROM PRODGRADE G WHERE G.CODPROD = OLD.CODPROD AND G.CODBARRA IS NOT NULL;
    END
    IF (NOT DELETING) THEN
    BEGIN
      INSERT INTO PELNOR_PRICE_CHANGES (SEQ, TX, CODE)
        SELECT NEXT VALUE FOR PELNOR_PRICE_CHANGE_SEQ, CURRENT_TRANSACTION,
               IIF(CHAR_LENGTH(NEW.REFERENCIA) > 120, NULL, NEW.REFERENCIA)
          FROM RDB$DATABASE WHERE NEW.REFERENCIA IS NOT NULL;
      IF (INSERTING OR NEW.CODPROD IS DISTINCT FROM OLD.CODPROD) THEN
        INSERT INTO PELNOR_PRICE_CHANGES (SEQ, TX, CODE)
          SELECT NEXT VALUE FOR PELNOR_PRICE_CHANGE_SEQ, CURRENT_TRANSACTION,
                 IIF(CHAR_LENGTH(G.CODBARRA) > 120, NULL, G.CODBARRA)
            FROM PRODGRADE G WHERE G.CODPROD = NEW.CODPROD AND G.CODBARRA IS NOT NULL;
    END'
      WHEN 'PRODGRADE' THEN '
    IF (NOT INSERTING AND OLD.CODBARRA IS NOT NULL) THEN
      INSERT INTO PELNOR_PRICE_CHANGES (SEQ, TX, CODE)
        VALUES (NEXT VALUE FOR PELNOR_PRICE_CHANGE_SEQ, CURRENT_TRANSACTION,
                IIF(CHAR_LENGTH(OLD.CODBARRA) > 120, NULL, OLD.CODBARRA));
    IF (NOT DELETING AND NEW.CODBARRA IS NOT NULL) THEN
      INSERT INTO PELNOR_PRICE_CHANGES (SEQ, TX, CODE)
        VALUES (NEXT VALUE FOR PELNOR_PRICE_CHANGE_SEQ, CURRENT_TRANSACTION,
                IIF(CHAR_LENGTH(NEW.CODBARRA) > 120, NULL, NEW.CODBARRA));'
      ELSE '
    INSERT INTO PELNOR_PRICE_CHANGES (SEQ, TX, CODE)
      VALUES (NEXT VALUE FOR PELNOR_PRICE_CHANGE_SEQ, CURRENT_TRANSACTION, NULL);'
    END;
    EXECUTE STATEMENT
      'CREATE OR ALTER TRIGGER ' || trigger_name || ' FOR ' || table_name || '
ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 32000
AS
BEGIN
  IF (INSERTING OR DELETING' || COALESCE('
      OR ' || column_changed, '') || ') THEN
  BEGIN' || logged || '
    POST_EVENT ''pelnor_prices'';
  END
END';
    /* The mark by which a later run and docs/price-events-drop.sql know the trigger as ours. */
    EXECUTE STATEMENT
      'COMMENT ON TRIGGER ' || trigger_name || ' IS ''pelnor price events: ' || table_name
      || COALESCE(' (' || columns_read || ')', ' (rows)') || '''';
    installed = installed || trigger_name || ',';
  END

  /* Ours, on tables the prices no longer come from: the mark, or a name of the script's first version. */
  FOR SELECT TRIM(rdb$trigger_name) FROM rdb$triggers
      WHERE rdb$description STARTING WITH 'pelnor price events: '
         OR rdb$trigger_name IN ('PELNOR_PRODUTO_PRICES', 'PELNOR_PRODGRADE_PRICES', 'PELNOR_GRADE_PRICES')
      INTO :trigger_name
  DO
    IF (installed NOT CONTAINING ',' || trigger_name || ',') THEN
      EXECUTE STATEMENT 'DROP TRIGGER ' || trigger_name;
END^

SET TERM ; ^
COMMIT;
