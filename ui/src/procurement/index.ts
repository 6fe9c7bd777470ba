// What the page root mounts from the purchase order screens.
import './procurement.css';

export { EditOrderPage, NewOrderPage } from './form/OrderFormPage';
export { OrdersPage } from './orders/OrdersPage';
