-- The sample database of ./run: customers, their orders, and a view of
-- each customer's total. Run by ./run until it once started well; it keeps
-- what exists, so running it again changes nothing.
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

INSERT OR IGNORE INTO customers (id, name, city) VALUES
    (1, 'Ada Lovelace', 'London'),
    (2, 'Émile Borel', 'Paris'),
    (3, 'Grace Hopper', NULL);

INSERT OR IGNORE INTO orders (id, customer_id, item, quantity, price, ordered_on) VALUES
    (1, 1, 'Notebook, squared', 3, 2.50, '2026-01-05'),
    (2, 1, 'Fountain pen', 1, 24.90, '2026-01-05'),
    (3, 2, 'Slide rule', 2, 17.00, '2026-02-11');
