-- The sample database of ./run: customers, their orders, and a view of
-- each customer's total. Run by ./run until it once started well. It makes
-- what does not exist yet, and a table's rows go in only with the table, so
-- running it again changes nothing: rows changed or deleted stay so. The
-- whole of it is one transaction: a start that fails leaves nothing of it.
BEGIN;

-- Which of the tables this run makes.
CREATE TEMP TABLE sample_made_now AS SELECT
    NOT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'customers') AS customers,
    NOT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'orders') AS orders;

CREATE TABLE IF NOT EXISTS customers (
    id      INTEGER PRIMARY KEY,
    name    VARCHAR(40) NOT NULL,
    city    VARCHAR(40)
);

CREATE TABLE IF NOT EXISTS orders (
    id          INTEGER PRIMARY KEY,
    customer_id INTEGER NOT NULL REFERENCES customers (id),
    item        VARCHAR(60) NOT NULL,
    quantity    INTEGER NOT NULL CHECK (quantity > 0),
    price       DECIMAL(10, 2) NOT NULL,
    ordered_on  DATE NOT NULL
);

CREATE VIEW IF NOT EXISTS customer_totals AS
    SELECT c.name AS customer, COUNT(o.id) AS orders, SUM(o.quantity * o.price) AS total
    FROM customers c LEFT JOIN orders o ON o.customer_id = c.id
    GROUP BY c.id;

INSERT INTO customers (id, name, city)
    SELECT column1, column2, column3 FROM (VALUES
        (1, 'Ada Lovelace', 'London'),
        (2, 'Émile Borel', 'Paris'),
        (3, 'Grace Hopper', NULL))
    WHERE (SELECT customers FROM sample_made_now);

INSERT INTO orders (id, customer_id, item, quantity, price, ordered_on)
    SELECT column1, column2, column3, column4, column5, column6 FROM (VALUES
        (1, 1, 'Notebook, squared', 3, 2.50, '2026-01-05'),
        (2, 1, 'Fountain pen', 1, 24.90, '2026-01-05'),
        (3, 2, 'Slide rule', 2, 17.00, '2026-02-11'))
    WHERE (SELECT orders FROM sample_made_now);

DROP TABLE sample_made_now;
COMMIT;
