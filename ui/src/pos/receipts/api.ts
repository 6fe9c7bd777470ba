// The receipt commands in the shapes the core answers. The core builds the
// whole document (numbers, labels, money and dates already written out, and
// only the lines the layout prints); the screens lay it out and print it.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';
import { tableQueryKey } from '../../lib/queryClient';

export type PaperSize = 'thermal' | 'a4';
export type DocumentType = 'receipt' | 'tax' | 'quote';

export type ReceiptSource =
  | { saleId: string }
  | { checkout: { saleId: string; tendered?: number } }
  | { cart: true }
  | { sample: true };

export interface Labelled {
  label: string;
  value: string;
}

export interface ReceiptDocument {
  documentType: DocumentType;
  paperSize: PaperSize;
  documentNumber: string;
  header: {
    logo: { dataUrl: string; position: 'above' | 'beside' } | null;
    name: string;
    tagline: string | null;
    address: string | null;
    phone: string | null;
    taxNumber: string | null;
  };
  title: string | null;
  details: Labelled[];
  columns: string[];
  rows: Array<{ name: string; quantity: string; price: string; total: string }>;
  totals: Array<Labelled & { emphasis?: boolean; ruleAbove?: boolean }>;
  note: string | null;
  payment: { title: string | null; lines: Labelled[] } | null;
  barcode: { value: string; format: 'CODE128'; barWidth: number; height: number } | null;
  footer: string[];
  poweredBy: string | null;
  [key: string]: unknown;
}

// A document reads the store profile, the sale and its lines; any of them
// changing makes it stale.
const RECEIPT_TABLES = ['stores', 'sales', 'sale_items', 'sale_services', 'customers', 'users', 'products', 'services', 'device_preferences'];

export interface ReceiptRequest {
  source: ReceiptSource;
  documentType: DocumentType;
  paperSize?: PaperSize;
  profileOverride?: Record<string, unknown>;
}

export const getReceiptDocument = (request: ReceiptRequest) =>
  invoke<ReceiptDocument>('receipts.getReceiptDocument', { ...request } as Record<string, unknown>);

export function useReceiptDocument(request: ReceiptRequest | null) {
  return useQuery({
    queryKey: tableQueryKey('receipts.getReceiptDocument', RECEIPT_TABLES, request),
    queryFn: () => getReceiptDocument(request!),
    enabled: request !== null,
    placeholderData: (previous) => previous,
  });
}

const PAPER_KEY = tableQueryKey('receipts.getPaperSize', ['device_preferences']);

/** This device's paper size; "thermal" until the stored value has been read. */
export function useReceiptPaperSize(): { paperSize: PaperSize; setPaperSize: (size: PaperSize) => Promise<void> } {
  const client = useQueryClient();
  const query = useQuery({
    queryKey: PAPER_KEY,
    queryFn: () => invoke<{ paperSize: PaperSize }>('receipts.getPaperSize'),
    meta: { silent: true },
  });
  const mutation = useMutation({
    mutationFn: (paperSize: PaperSize) => invoke<{ paperSize: PaperSize }>('receipts.setPaperSize', { paperSize }),
    onSuccess: (answer) => client.setQueryData(PAPER_KEY, answer),
  });
  return {
    paperSize: query.data?.paperSize === 'a4' ? 'a4' : 'thermal',
    setPaperSize: async (size) => {
      await mutation.mutateAsync(size);
    },
  };
}

export interface ReceiptSettingsValues {
  receipt_tagline: string | null;
  receipt_header: string | null;
  receipt_footer: string | null;
  show_logo_on_receipt: number;
  receipt_logo_position: 'above' | 'beside' | string | null;
  show_phone_on_receipt: number;
  show_address_on_receipt: number;
  show_barcode_on_receipt: number;
  hide_powered_by: number;
  logo_url: string | null;
}

export interface ReceiptSettings {
  editable: boolean;
  values: ReceiptSettingsValues;
  message?: string;
}

const SETTINGS_KEY = tableQueryKey('receipts.getReceiptSettings', ['stores']);

export function useReceiptSettings() {
  return useQuery({ queryKey: SETTINGS_KEY, queryFn: () => invoke<ReceiptSettings>('receipts.getReceiptSettings') });
}

export function useSaveReceiptSettings() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (changes: Partial<ReceiptSettingsValues>) => invoke<ReceiptSettings>('receipts.saveReceiptSettings', { changes }),
    onSuccess: (answer) => client.setQueryData(SETTINGS_KEY, { editable: answer.editable, values: answer.values }),
  });
}

export type PrinterMode = 'off' | 'device' | 'network' | 'cups';

export interface DirectPrinterSetup {
  mode: PrinterMode;
  devicePath: string;
  host: string;
  port: number;
  queue: string;
  columns: number;
  drawerKick: boolean;
}

export interface DirectPrinter extends DirectPrinterSetup {
  cupsAvailable: boolean;
  queues: string[];
}

const PRINTER_KEY = tableQueryKey('receipts.getDirectPrinter', ['device_preferences']);

export function useDirectPrinter() {
  return useQuery({
    queryKey: PRINTER_KEY,
    queryFn: () => invoke<DirectPrinter>('receipts.getDirectPrinter'),
    meta: { silent: true },
  });
}

export function useSaveDirectPrinter() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (setup: DirectPrinterSetup) => invoke<DirectPrinter>('receipts.setDirectPrinter', { ...setup }),
    onSuccess: (answer) => client.setQueryData(PRINTER_KEY, answer),
  });
}

export const printDirect = (source: ReceiptSource, documentType: DocumentType) =>
  invoke<{ printed: boolean; drawerOpened: boolean }>('receipts.printDirect', { source, documentType });

export const testDirectPrinter = () => invoke<{ printed: boolean }>('receipts.testDirectPrinter');
