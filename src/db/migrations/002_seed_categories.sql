-- The default category tree of a new ledger: parents first, then each
-- parent's children, which find their parent by its top-level name.

INSERT INTO categories (name, parent_id, category_type, category_group) VALUES
    ('Auto & Transport', NULL, 'expense', 'Personal Expenses'),
    ('Bills & Utilities', NULL, 'expense', 'Personal Expenses'),
    ('Cash & ATM', NULL, 'expense', 'Personal Expenses'),
    ('Education', NULL, 'expense', 'Personal Expenses'),
    ('Entertainment', NULL, 'expense', 'Personal Expenses'),
    ('Fees & Charges', NULL, 'expense', 'Personal Expenses'),
    ('Financial', NULL, 'expense', 'Personal Expenses'),
    ('Food & Dining', NULL, 'expense', 'Personal Expenses'),
    ('Gifts & Donations', NULL, 'expense', 'Personal Expenses'),
    ('Health & Fitness', NULL, 'expense', 'Personal Expenses'),
    ('Home', NULL, 'expense', 'Personal Expenses'),
    ('Interest Exp', NULL, 'expense', 'Personal Expenses'),
    ('IRA Contribution', NULL, 'expense', 'Personal Expenses'),
    ('Kids', NULL, 'expense', 'Personal Expenses'),
    ('Misc.', NULL, 'expense', 'Personal Expenses'),
    ('Personal Care', NULL, 'expense', 'Personal Expenses'),
    ('Pets', NULL, 'expense', 'Personal Expenses'),
    ('Prof and Legal Fees', NULL, 'expense', 'Personal Expenses'),
    ('Shopping', NULL, 'expense', 'Personal Expenses'),
    ('Spending Cash', NULL, 'expense', 'Personal Expenses'),
    ('Tax', NULL, 'expense', 'Personal Expenses'),
    ('Travel', NULL, 'expense', 'Personal Expenses'),
    ('Not Sure', NULL, 'expense', 'Personal Expenses'),
    ('Deposit to Savings', NULL, 'expense', 'Personal Expenses');

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Auto Insurance', (SELECT id FROM categories WHERE name = 'Auto & Transport' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Auto Payment', (SELECT id FROM categories WHERE name = 'Auto & Transport' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Car Wash', (SELECT id FROM categories WHERE name = 'Auto & Transport' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Gas & Fuel', (SELECT id FROM categories WHERE name = 'Auto & Transport' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Parking', (SELECT id FROM categories WHERE name = 'Auto & Transport' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Public Transportation', (SELECT id FROM categories WHERE name = 'Auto & Transport' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Registration', (SELECT id FROM categories WHERE name = 'Auto & Transport' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Service & Parts', (SELECT id FROM categories WHERE name = 'Auto & Transport' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Tolls', (SELECT id FROM categories WHERE name = 'Auto & Transport' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Credit Card Payment', (SELECT id FROM categories WHERE name = 'Bills & Utilities' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Home Phone', (SELECT id FROM categories WHERE name = 'Bills & Utilities' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Internet', (SELECT id FROM categories WHERE name = 'Bills & Utilities' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Mobile Phone', (SELECT id FROM categories WHERE name = 'Bills & Utilities' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Monthly-Roomates', (SELECT id FROM categories WHERE name = 'Bills & Utilities' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Television', (SELECT id FROM categories WHERE name = 'Bills & Utilities' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Utilities', (SELECT id FROM categories WHERE name = 'Bills & Utilities' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Books & Supplies', (SELECT id FROM categories WHERE name = 'Education' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Student Loan', (SELECT id FROM categories WHERE name = 'Education' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Tuition', (SELECT id FROM categories WHERE name = 'Education' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Amusement', (SELECT id FROM categories WHERE name = 'Entertainment' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Arts', (SELECT id FROM categories WHERE name = 'Entertainment' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Movies & DVDs', (SELECT id FROM categories WHERE name = 'Entertainment' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Music', (SELECT id FROM categories WHERE name = 'Entertainment' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Newspaper & Magazines', (SELECT id FROM categories WHERE name = 'Entertainment' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('ATM Fee', (SELECT id FROM categories WHERE name = 'Fees & Charges' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Bank Fee', (SELECT id FROM categories WHERE name = 'Fees & Charges' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Late Fee', (SELECT id FROM categories WHERE name = 'Fees & Charges' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Service Fee', (SELECT id FROM categories WHERE name = 'Fees & Charges' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Trade Commissions', (SELECT id FROM categories WHERE name = 'Fees & Charges' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Financial Advisor', (SELECT id FROM categories WHERE name = 'Financial' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Life Insurance', (SELECT id FROM categories WHERE name = 'Financial' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Alcohol & Bars', (SELECT id FROM categories WHERE name = 'Food & Dining' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Coffee Shops', (SELECT id FROM categories WHERE name = 'Food & Dining' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Fast Food', (SELECT id FROM categories WHERE name = 'Food & Dining' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Groceries', (SELECT id FROM categories WHERE name = 'Food & Dining' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Restaurants', (SELECT id FROM categories WHERE name = 'Food & Dining' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Charity', (SELECT id FROM categories WHERE name = 'Gifts & Donations' AND parent_id IS NULL), 'expense', 'Personal Expenses', 1),
    ('Gift', (SELECT id FROM categories WHERE name = 'Gifts & Donations' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Dentist', (SELECT id FROM categories WHERE name = 'Health & Fitness' AND parent_id IS NULL), 'expense', 'Personal Expenses', 1),
    ('Doctor', (SELECT id FROM categories WHERE name = 'Health & Fitness' AND parent_id IS NULL), 'expense', 'Personal Expenses', 1),
    ('Eyecare', (SELECT id FROM categories WHERE name = 'Health & Fitness' AND parent_id IS NULL), 'expense', 'Personal Expenses', 1),
    ('Gym', (SELECT id FROM categories WHERE name = 'Health & Fitness' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Health Insurance', (SELECT id FROM categories WHERE name = 'Health & Fitness' AND parent_id IS NULL), 'expense', 'Personal Expenses', 1),
    ('Pharmacy', (SELECT id FROM categories WHERE name = 'Health & Fitness' AND parent_id IS NULL), 'expense', 'Personal Expenses', 1),
    ('Sports', (SELECT id FROM categories WHERE name = 'Health & Fitness' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Furnishings', (SELECT id FROM categories WHERE name = 'Home' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('HOA Dues', (SELECT id FROM categories WHERE name = 'Home' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Home Improvement', (SELECT id FROM categories WHERE name = 'Home' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Home Insurance', (SELECT id FROM categories WHERE name = 'Home' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Home Services', (SELECT id FROM categories WHERE name = 'Home' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Home Supplies', (SELECT id FROM categories WHERE name = 'Home' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Lawn & Garden', (SELECT id FROM categories WHERE name = 'Home' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Mortgage & Rent', (SELECT id FROM categories WHERE name = 'Home' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Mortgage Interest', (SELECT id FROM categories WHERE name = 'Home' AND parent_id IS NULL), 'expense', 'Personal Expenses', 1);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Allowance', (SELECT id FROM categories WHERE name = 'Kids' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Baby Supplies', (SELECT id FROM categories WHERE name = 'Kids' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Babysitter & Daycare', (SELECT id FROM categories WHERE name = 'Kids' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Child Support', (SELECT id FROM categories WHERE name = 'Kids' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Kids Activities', (SELECT id FROM categories WHERE name = 'Kids' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Toys', (SELECT id FROM categories WHERE name = 'Kids' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Hair', (SELECT id FROM categories WHERE name = 'Personal Care' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Laundry', (SELECT id FROM categories WHERE name = 'Personal Care' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Spa & Massage', (SELECT id FROM categories WHERE name = 'Personal Care' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Pet Food & Supplies', (SELECT id FROM categories WHERE name = 'Pets' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Pet Grooming', (SELECT id FROM categories WHERE name = 'Pets' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Vet', (SELECT id FROM categories WHERE name = 'Pets' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Books', (SELECT id FROM categories WHERE name = 'Shopping' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Clothing', (SELECT id FROM categories WHERE name = 'Shopping' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Electronics & Software', (SELECT id FROM categories WHERE name = 'Shopping' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Hobbies', (SELECT id FROM categories WHERE name = 'Shopping' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Sporting Goods', (SELECT id FROM categories WHERE name = 'Shopping' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Property', (SELECT id FROM categories WHERE name = 'Tax' AND parent_id IS NULL), 'expense', 'Personal Expenses', 1);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Air Travel', (SELECT id FROM categories WHERE name = 'Travel' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Hotel', (SELECT id FROM categories WHERE name = 'Travel' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Rental Car & Taxi', (SELECT id FROM categories WHERE name = 'Travel' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0),
    ('Vacation', (SELECT id FROM categories WHERE name = 'Travel' AND parent_id IS NULL), 'expense', 'Personal Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group) VALUES
    ('Advertising (Business)', NULL, 'expense', 'Business Expenses'),
    ('Car & Truck (Business)', NULL, 'expense', 'Business Expenses'),
    ('Discounts (Business)', NULL, 'expense', 'Business Expenses'),
    ('Insurance (Business)', NULL, 'expense', 'Business Expenses'),
    ('Meals & Entertainment (Business)', NULL, 'expense', 'Business Expenses'),
    ('Misc. Expense (Business)', NULL, 'expense', 'Business Expenses'),
    ('Not Sure, Biz', NULL, 'expense', 'Business Expenses'),
    ('Office Expenses (Business)', NULL, 'expense', 'Business Expenses'),
    ('Postage and Delivery (Business)', NULL, 'expense', 'Business Expenses'),
    ('Printing and Reproduction (Business)', NULL, 'expense', 'Business Expenses'),
    ('Supplies (Business)', NULL, 'expense', 'Business Expenses'),
    ('Taxes (Business)', NULL, 'expense', 'Business Expenses'),
    ('Travel (Business)', NULL, 'expense', 'Business Expenses'),
    ('Utilities (Business)', NULL, 'expense', 'Business Expenses');

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Licenses (Business)', (SELECT id FROM categories WHERE name = 'Taxes (Business)' AND parent_id IS NULL), 'expense', 'Business Expenses', 0),
    ('Local Tax (Business)', (SELECT id FROM categories WHERE name = 'Taxes (Business)' AND parent_id IS NULL), 'expense', 'Business Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group, tax_relevant) VALUES
    ('Internet (Business)', (SELECT id FROM categories WHERE name = 'Utilities (Business)' AND parent_id IS NULL), 'expense', 'Business Expenses', 0),
    ('Telephone (Business)', (SELECT id FROM categories WHERE name = 'Utilities (Business)' AND parent_id IS NULL), 'expense', 'Business Expenses', 0);

INSERT INTO categories (name, parent_id, category_type, category_group) VALUES
    ('Net Salary', NULL, 'income', 'Personal Income'),
    ('Net Salary Spouse', NULL, 'income', 'Personal Income'),
    ('Div Income', NULL, 'income', 'Personal Income'),
    ('Interest Inc', NULL, 'income', 'Personal Income'),
    ('Other Inc', NULL, 'income', 'Personal Income');

INSERT INTO categories (name, parent_id, category_type, category_group) VALUES
    ('Consulting Income (Business)', NULL, 'income', 'Business Income'),
    ('Other Income (Business)', NULL, 'income', 'Business Income'),
    ('Sales (Business)', NULL, 'income', 'Business Income');
