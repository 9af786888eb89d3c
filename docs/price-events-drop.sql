/* Removes the triggers of docs/price-events.sql:

     isql-fb -user USER -password PASSWORD DATABASE -i docs/price-events-drop.sql

   The price server then reloads only on Reload, SIGHUP and its timed reload. */

SET SQL DIALECT 1;
DROP TRIGGER PELNOR_PRODUTO_PRICES;
DROP TRIGGER PELNOR_PRODGRADE_PRICES;
DROP TRIGGER PELNOR_GRADE_PRICES;
COMMIT;
