// A small model of the receipt commands for the screens' tests, laid over a
// FakeCore with `override`. It builds documents the way the core does (the
// lines printed, their labels, the money and date texts, the document
// number) from receipt transactions given as data, or from the settings
// preview's sample sale over the store profile and the unsaved values. The
// paper size and the direct printer are this model's own device settings.
type Json = Record<string, unknown>;

interface CoreToExtend {
  state: { stores: Json[]; activeStoreId: string | null; signedIn: string | null };
  granted: () => string[];
  override: (command: string, handler: (args: Json) => unknown) => void;
}

function coreError(message: string, code: string, field?: string): Error & { code: string } {
  return Object.assign(new Error(message), { code }, field !== undefined ? { field } : {});
}

export interface ReceiptTransaction {
  id: string;
  date: string;
  cashier?: string;
  items: Array<{ id: string; name: string; quantity: number; unit_price: number; subtotal: number }>;
  customer: { name: string; phone?: string | null } | null;
  subtotal: number;
  tax: number;
  discount: number;
  total: number;
  paymentMethod: string;
  paymentSplits?: Array<{ method: string; amount: number }>;
  amountPaid: number;
  change: number;
}

export const SAMPLE_ID = '5a3f1c20-0000-4000-8000-000000000000';

export function sampleTransaction(date: string): ReceiptTransaction {
  return {
    id: SAMPLE_ID, date, cashier: 'Admin User',
    items: [
      { id: 'sample-1', name: 'Item Name', quantity: 2, unit_price: 2500, subtotal: 5000 },
      { id: 'sample-2', name: 'Sample Med', quantity: 1, unit_price: 2500, subtotal: 2500 },
    ],
    customer: null, subtotal: 7500, tax: 0, discount: 0, total: 7500, paymentMethod: 'cash', amountPaid: 8000, change: 500,
  };
}

export const DEFAULT_FOOTER = 'Thank you for your patronage!';
const SETTING_KEYS = [
  'receipt_tagline', 'receipt_header', 'receipt_footer', 'show_logo_on_receipt', 'receipt_logo_position', 'show_phone_on_receipt',
  'show_address_on_receipt', 'show_barcode_on_receipt', 'hide_powered_by',
];
const NUMBER_PREFIX: Record<string, [string, string]> = { receipt: ['RCT-', 'Receipt no:'], tax: ['INV-', 'Tax invoice no:'], quote: ['QTE-', 'Quote no:'] };

// The store columns' own defaults: a store that never saved a switch prints the logo, phone, address and barcode.
const FLAG_DEFAULTS: Record<string, number> = {
  show_logo_on_receipt: 1, show_phone_on_receipt: 1, show_address_on_receipt: 1, show_barcode_on_receipt: 1, hide_powered_by: 0,
};

function flagOf(profile: Json, key: string): number {
  const v = profile[key];
  if (typeof v === 'boolean') return v ? 1 : 0;
  if (typeof v === 'number') return v === 0 ? 0 : 1;
  if (v === '0' || v === '1') return Number(v);
  return FLAG_DEFAULTS[key] ?? 0;
}

export function money(value: number, currency: string): string {
  const code = currency.toUpperCase().replace(/[^A-Z]/g, '') || 'NGN';
  const usual = new Intl.NumberFormat('en-NG', { style: 'currency', currency: code }).resolvedOptions().maximumFractionDigits ?? 2;
  return new Intl.NumberFormat('en-NG', { style: 'currency', currency: code, minimumFractionDigits: 0, maximumFractionDigits: usual }).format(value);
}

const dateText = (iso: string) => {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? '' : new Intl.DateTimeFormat('en-GB', { dateStyle: 'short', timeStyle: 'medium' }).format(d);
};

/** The document the core answers for `tx` over the store profile `profile`. */
export function buildDocument(tx: ReceiptTransaction, documentType: string, paperSize: string, profile: Json): Json {
  const cur = String(profile.currency ?? '');
  const m = (n: number) => money(n, cur);
  const [prefix, numberLabel] = NUMBER_PREFIX[documentType] ?? NUMBER_PREFIX.receipt!;
  const documentNumber = prefix + tx.id.split('-')[0]!.toUpperCase();
  const text = (key: string) => (typeof profile[key] === 'string' && profile[key] !== '' ? (profile[key] as string) : null);
  const on = (key: string) => flagOf(profile, key) === 1;
  const logo = on('show_logo_on_receipt') && text('logo_url') !== null
    ? { dataUrl: text('logo_url'), position: profile.receipt_logo_position === 'beside' ? 'beside' : 'above' }
    : null;
  const quote = documentType === 'quote';
  const details = [
    { label: numberLabel, value: documentNumber },
    { label: 'Customer:', value: tx.customer?.name || 'Walk-in Customer' },
    ...(tx.customer?.phone ? [{ label: 'Mobile:', value: tx.customer.phone }] : []),
    { label: 'Date:', value: dateText(tx.date) },
    ...(tx.cashier ? [{ label: 'Cashier:', value: tx.cashier }] : []),
  ];
  const subtotalShown = tx.tax > 0 || tx.discount > 0;
  const totals = [
    ...(subtotalShown ? [{ label: 'Sub total:', value: m(tx.subtotal) }] : []),
    ...(tx.tax > 0 ? [{ label: `Tax (${Number(profile.vat_percentage ?? 0)}%):`, value: m(tx.tax) }] : []),
    ...(tx.discount > 0 ? [{ label: 'Discount:', value: `-${m(tx.discount)}` }] : []),
    { label: 'Total:', value: m(tx.total), emphasis: true, ...(subtotalShown ? { ruleAbove: true } : {}) },
  ];
  let payment: Json | null = null;
  if (!quote) {
    const mixed = tx.paymentMethod === 'mixed' && (tx.paymentSplits?.length ?? 0) > 0;
    const lines = mixed
      ? tx.paymentSplits!.map((s) => ({ label: `${s.method}:`, value: m(s.amount) }))
      : [{ label: 'Payment type:', value: tx.paymentMethod.toUpperCase() }];
    if (tx.amountPaid !== tx.total || tx.change > 0 || tx.paymentMethod === 'credit') lines.push({ label: 'Total paid:', value: m(tx.amountPaid) });
    if (tx.change > 0) lines.push({ label: 'Change:', value: m(tx.change) });
    payment = { title: mixed ? 'Payment Breakdown (MIXED)' : null, lines };
  }
  const footerText = profile.receipt_footer === undefined || profile.receipt_footer === null ? DEFAULT_FOOTER : String(profile.receipt_footer);
  const upper = on('uppercase_display_enabled');
  return {
    documentType, paperSize, documentNumber,
    transaction: tx,
    header: {
      logo, name: String(profile.name ?? '').toUpperCase(), tagline: text('receipt_tagline'),
      address: on('show_address_on_receipt') ? text('address') : null,
      phone: on('show_phone_on_receipt') ? text('phone') : null,
      taxNumber: documentType === 'tax' && text('tax_number') !== null ? `Tax No: ${text('tax_number')}` : null,
    },
    title: quote ? 'Proforma Invoice' : null,
    details,
    columns: ['Item', 'Qty', 'Price', 'Total'],
    rows: tx.items.map((i) => ({ name: upper ? i.name.toUpperCase() : i.name, quantity: String(i.quantity), price: m(i.unit_price), total: m(i.subtotal) })),
    totals,
    note: quote ? 'Indicative pricing only - not a tax invoice. Prices may change before purchase.' : null,
    payment,
    barcode: quote || !on('show_barcode_on_receipt')
      ? null
      : { value: tx.id, format: 'CODE128', barWidth: paperSize === 'a4' ? 1.2 : 1, height: 30 },
    footer: [...(text('receipt_header') !== null ? [`"${text('receipt_header')}"`] : []), ...(footerText !== '' ? [footerText] : [])],
    poweredBy: on('hide_powered_by') ? null : 'Powered by kelvane.app',
  };
}

export interface FakeDirectPrinter {
  mode: string;
  devicePath: string;
  host: string;
  port: number;
  queue: string;
  columns: number;
  drawerKick: boolean;
}

export interface FakeReceipts {
  /** The stored "receipt_paper_size" preference, as stored (null when never set). */
  paperSize: string | null;
  /** Receipt transactions by sale id, for the sale and checkout sources. */
  sales: Record<string, ReceiptTransaction>;
  printer: FakeDirectPrinter;
  cupsQueues: string[] | null;
  /** What the direct printer does when asked to print: null prints, a text refuses with it. */
  printerFault: string | null;
  printed: Json[];
  /** The sample sale's date. */
  now: string;
  /** The device's cart as a receipt transaction, for the quote. */
  cart: ReceiptTransaction | null;
}

const PAPER = ['thermal', 'a4'];
const MODES = ['off', 'device', 'network', 'cups'];

// The core's checks of a printer setting, key by key in the order sent, then the whole.
const PRINTER_REFUSALS = {
  mode: 'Choose how the printer is connected: off, device, network or cups',
  devicePath: 'The printer device must be a USB printer device such as /dev/usb/lp0',
  host: "Enter the printer's host name or IP address",
  port: 'The port must be a whole number from 1 to 65535',
  queue: "Choose a CUPS queue (letters, digits, '-', '_' and '.' only)",
  columns: 'The printer width must be 32, 42 or 48 characters',
  drawerKick: 'The drawer setting must be on or off',
} as const;

const refusePrinter = (field: keyof typeof PRINTER_REFUSALS): never => {
  throw coreError(PRINTER_REFUSALS[field], 'invalid_argument', field);
};

function isPrinterHost(host: string): boolean {
  if (host.length === 0 || host.length > 253) return false;
  const octets = host.split('.');
  if (octets.length === 4 && octets.every((o) => /^\d{1,3}$/.test(o) && Number(o) <= 255)) return true;
  if (host.includes(':')) return /^[0-9a-fA-F:.]+$/.test(host);
  const labels = host.split('.');
  const named = labels.every((l) => l.length > 0 && l.length <= 63 && /^[A-Za-z0-9-]+$/.test(l) && !l.startsWith('-') && !l.endsWith('-'));
  return named && !labels.every((l) => /^\d+$/.test(l));
}

function applyPrinterChanges(current: FakeDirectPrinter, changes: Json): FakeDirectPrinter {
  const next = { ...current };
  for (const [key, value] of Object.entries(changes)) {
    if (key === 'mode') {
      if (typeof value !== 'string' || !MODES.includes(value)) refusePrinter('mode');
      next.mode = value as string;
    } else if (key === 'devicePath') {
      if (typeof value !== 'string' || !/^\/dev\/(usb\/)?lp\d{1,3}$/.test(value)) refusePrinter('devicePath');
      next.devicePath = value as string;
    } else if (key === 'host') {
      if (typeof value !== 'string') refusePrinter('host');
      const host = (value as string).trim();
      if (host !== '' && !isPrinterHost(host)) refusePrinter('host');
      next.host = host;
    } else if (key === 'port') {
      if (!Number.isInteger(value) || (value as number) < 1 || (value as number) > 65535) refusePrinter('port');
      next.port = value as number;
    } else if (key === 'queue') {
      if (typeof value !== 'string') refusePrinter('queue');
      const queue = (value as string).trim();
      if (queue !== '' && !/^[A-Za-z0-9._-]+$/.test(queue)) refusePrinter('queue');
      next.queue = queue;
    } else if (key === 'columns') {
      if (![32, 42, 48].includes(value as number)) refusePrinter('columns');
      next.columns = value as number;
    } else if (key === 'drawerKick') {
      if (typeof value !== 'boolean') refusePrinter('drawerKick');
      next.drawerKick = value as boolean;
    } else if (key !== 'cupsAvailable' && key !== 'queues') {
      throw coreError(`Unknown printer setting "${key}"`, 'invalid_argument');
    }
  }
  if (next.mode === 'network' && next.host === '') refusePrinter('host');
  if (next.mode === 'cups' && next.queue === '') refusePrinter('queue');
  return next;
}

export function installReceipts(core: CoreToExtend, sales: Record<string, ReceiptTransaction> = {}): FakeReceipts {
  const model: FakeReceipts = {
    paperSize: null, sales,
    printer: { mode: 'off', devicePath: '/dev/usb/lp0', host: '', port: 9100, queue: '', columns: 48, drawerKick: false },
    cupsQueues: null, printerFault: null, printed: [], now: '2026-12-21T10:15:00.000Z', cart: null,
  };
  const store = () => core.state.stores.find((s) => s.id === core.state.activeStoreId) ?? {};
  const signedIn = () => {
    if (core.state.signedIn === null) throw coreError('Not authenticated', 'unauthenticated');
  };
  const require = (key: string) => {
    signedIn();
    if (!core.granted().includes(key)) throw coreError(`You do not have permission to do this (${key})`, 'permission_denied');
  };
  const requireReprint = () => {
    if (!core.granted().includes('reprint_receipt')) throw coreError('You do not have permission to reprint receipts.', 'permission_denied');
  };
  const devicePaper = () => (model.paperSize === 'a4' ? 'a4' : 'thermal');
  const settings = () => {
    const s = store();
    const values: Json = {};
    for (const key of ['receipt_tagline', 'receipt_header']) values[key] = typeof s[key] === 'string' ? s[key] : '';
    values.receipt_footer = typeof s.receipt_footer === 'string' ? s.receipt_footer : DEFAULT_FOOTER;
    for (const key of Object.keys(FLAG_DEFAULTS)) values[key] = flagOf(s, key);
    values.receipt_logo_position = s.receipt_logo_position === 'beside' ? 'beside' : 'above';
    values.logo_url = typeof s.logo_url === 'string' && s.logo_url !== '' ? s.logo_url : null;
    return { editable: core.granted().includes('manage_store_settings'), values };
  };
  const transactionOf = (source: Json): ReceiptTransaction => {
    if (source.sample === true) return sampleTransaction(model.now);
    if (source.cart === true) {
      if (model.cart === null) throw coreError('The cart is empty', 'invalid_argument');
      return { ...model.cart, id: crypto.randomUUID(), paymentMethod: '', amountPaid: 0, change: 0 };
    }
    const checkout = source.checkout as Json | undefined;
    const saleId = typeof source.saleId === 'string' ? source.saleId : typeof checkout?.saleId === 'string' ? checkout.saleId : null;
    if (saleId === null) throw coreError('receipts.getReceiptDocument: "source" must hold one of saleId, checkout, cart or sample', 'invalid_argument');
    if (checkout === undefined) requireReprint();
    const tx = model.sales[saleId];
    if (!tx) throw coreError('Sale not found', 'not_found');
    return tx;
  };
  const documentOf = (args: Json) => {
    signedIn();
    const documentType = args.documentType ?? 'receipt';
    if (typeof documentType !== 'string' || !(documentType in NUMBER_PREFIX))
      throw coreError(`Unknown document type "${String(documentType)}"`, 'invalid_argument');
    const paperSize = args.paperSize ?? devicePaper();
    if (typeof paperSize !== 'string' || !PAPER.includes(paperSize)) throw coreError(`Unknown paper size "${String(paperSize)}"`, 'invalid_argument');
    const source = (args.source ?? {}) as Json;
    const profile = { ...store(), ...((args.profileOverride as Json | undefined) ?? {}) };
    return buildDocument(transactionOf(source), documentType, paperSize, profile);
  };

  core.override('receipts.getPaperSize', () => ({ paperSize: devicePaper() }));
  core.override('receipts.setPaperSize', (args) => {
    signedIn();
    if (typeof args.paperSize !== 'string' || !PAPER.includes(args.paperSize))
      throw coreError(`Paper size must be "thermal" or "a4", not "${String(args.paperSize)}"`, 'invalid_argument');
    model.paperSize = args.paperSize;
    return { paperSize: args.paperSize };
  });
  core.override('receipts.getReceiptDocument', documentOf);
  core.override('receipts.getReceiptSettings', () => {
    signedIn();
    return settings();
  });
  core.override('receipts.saveReceiptSettings', (args) => {
    require('manage_store_settings');
    const changes = (args.changes ?? {}) as Json;
    if (Object.keys(changes).length === 0) throw coreError('There are no receipt settings to save.', 'invalid_argument');
    const unknown = Object.keys(changes).find((k) => !SETTING_KEYS.includes(k));
    if (unknown !== undefined) throw coreError(`${unknown} is not a receipt setting`, 'invalid_argument');
    Object.assign(store(), changes);
    return { ...settings(), message: 'Receipt settings updated' };
  });
  core.override('receipts.getDirectPrinter', () => ({ ...model.printer, cupsAvailable: model.cupsQueues !== null, queues: model.cupsQueues ?? [] }));
  core.override('receipts.setDirectPrinter', (args) => {
    require('manage_store_settings');
    model.printer = applyPrinterChanges(model.printer, args);
    return { ...model.printer, cupsAvailable: model.cupsQueues !== null, queues: model.cupsQueues ?? [] };
  });
  const send = (what: Json) => {
    if (model.printer.mode === 'off') throw coreError('No receipt printer is set up on this device.', 'unavailable');
    if (model.printerFault !== null) throw coreError(`The receipt printer did not answer: ${model.printerFault}`, 'unavailable');
    model.printed.push(what);
  };
  core.override('receipts.printDirect', (args) => {
    const doc = documentOf({ source: args.source, documentType: args.documentType });
    send(doc);
    const tx = doc.transaction as ReceiptTransaction;
    const tookCash = tx.paymentMethod === 'cash' || (tx.paymentMethod === 'mixed' && (tx.paymentSplits ?? []).some((s) => s.method === 'cash' && s.amount > 0));
    const fromCheckout = (args.source as Json | undefined)?.checkout !== undefined;
    return { printed: true, drawerOpened: model.printer.drawerKick && tookCash && fromCheckout && doc.documentType !== 'quote' };
  });
  core.override('receipts.testDirectPrinter', () => {
    signedIn();
    send({ test: true });
    return { printed: true };
  });
  return model;
}
