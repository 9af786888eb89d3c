/* Triggers that announce price changes to pelnor-serverd and pelnor-server as the Firebird event
   'pelnor_prices'. Installing them is the shop's decision; the price server never does. Run with

     isql-fb -user USER -password PASSWORD DATABASE -i docs/price-events.sql

   (DATABASE as host:path, the same database the price server reads). docs/price-events-drop.sql removes
   them again; docs/price-events.md says how it works.

   The script assumes nothing about the shop's tables beyond what the load query names: the columns it
   reads from Produto and ProdGrade, and the selectable procedure pdescricaograde. What that procedure
   reads (tables, views, other procedures and functions, in turn) is found in the database's own dependency
   records, RDB$DEPENDENCIES. Each table reached gets one trigger, PELNOR_<table>_PRICES, that posts the
   event on an insert, a delete, or an update of a column read, so that other work on these tables (stock,
   costs) does not make the price server reload. The event reaches the price server when the transaction
   commits; a rollback announces nothing.

   Running it again brings the triggers up to date with the procedure as it is then: it rewrites them and
   drops those of ours on tables that are no longer reached. The whole run is one statement: it installs
   everything or, on an error, nothing. */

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
BEGIN
  /* Without what the query names this is not the database the price table is read from: stop with an
     error (the failing conversion carries the message) rather than install nothing and succeed. */
  IF (NOT EXISTS (SELECT 1 FROM rdb$relations WHERE rdb$relation_name = 'PRODUTO')
      OR NOT EXISTS (SELECT 1 FROM rdb$relations WHERE rdb$relation_name = 'PRODGRADE')
      OR NOT EXISTS (SELECT 1 FROM rdb$procedures
                     WHERE rdb$procedure_name = 'PDESCRICAOGRADE' AND rdb$package_name IS NULL)) THEN
    refused = CAST('price-events.sql: no Produto, ProdGrade or pdescricaograde in this database' AS TIMESTAMP);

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
           CAST(LIST(DISTINCT 'NEW.' || TRIM(w.column_name) || ' IS DISTINCT FROM OLD.' || TRIM(w.column_name),
                     ASCII_CHAR(10) || '      OR ') AS VARCHAR(16000))
      FROM watched w JOIN rdb$relations r ON r.rdb$relation_name = w.table_name
      WHERE r.rdb$view_blr IS NULL AND COALESCE(r.rdb$system_flag, 0) = 0
      GROUP BY w.table_name
      INTO :table_name, :columns_read, :column_changed
  DO
  BEGIN
    /* A name has at most 31 characters: a long table name is cut and made unique by its hash. */
    trigger_name = IIF(CHAR_LENGTH(table_name) <= 17, 'PELNOR_' || table_name || '_PRICES',
                       'PELNOR_' || LEFT(table_name, 10) || '_' || LPAD(MOD(HASH(table_name), 1000000), 6, '0')
                       || '_PRICES');
    EXECUTE STATEMENT
      'CREATE OR ALTER TRIGGER ' || trigger_name || ' FOR ' || table_name || '
ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 32000
AS
BEGIN
  IF (INSERTING OR DELETING' || COALESCE('
      OR ' || column_changed, '') || ') THEN
    POST_EVENT ''pelnor_prices'';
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
