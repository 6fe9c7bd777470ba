// The settings tabs as the navigation shows them: group, label, the
// description of the narrow-screen list and the title of the header. Which
// tabs a user may open is the core's answer (settings.getAccess).
export interface SettingsTabInfo {
  value: string;
  group: string | null;
  label: string;
  narrowLabel?: string;
  description: string;
  headerTitle: string;
}

export const SETTINGS_TABS: readonly SettingsTabInfo[] = [
  { value: 'appearance', group: null, label: 'General', description: 'Theme & Display settings', headerTitle: 'General' },
  { value: 'personal-info', group: 'Account', label: 'Personal Info', description: 'Profile, sessions & account settings', headerTitle: 'Personal Info' },
  { value: 'security', group: 'Account', label: 'Security', description: 'PIN & access control', headerTitle: 'security' },
  { value: 'business-info', group: 'Business', label: 'Business Info', description: 'Business details & contact specialist', headerTitle: 'Business Info' },
  { value: 'branches', group: 'Business', label: 'Branches', description: 'Manage every store location', headerTitle: 'branches' },
  { value: 'staff', group: 'Business', label: 'Staff', description: 'Manage store personnel', headerTitle: 'staff' },
  {
    value: 'roles',
    group: 'Business',
    label: 'Roles',
    narrowLabel: 'Roles & Permissions',
    description: 'Custom staff permissions',
    headerTitle: 'Roles & Permissions',
  },
  { value: 'payment-methods', group: 'Sales', label: 'Payment Methods', description: 'Accepted payment options', headerTitle: 'Payment Methods' },
  { value: 'receipt-settings', group: 'Sales', label: 'Receipt Settings', description: 'Header, footer & branding', headerTitle: 'Receipt Settings' },
  { value: 'register-configs', group: 'Sales', label: 'Register Configs', description: 'Checkout rules & behavior', headerTitle: 'Register Configs' },
  { value: 'product-units', group: 'Inventory', label: 'Product Units', description: 'Manage selling & pack units', headerTitle: 'Product Units' },
  { value: 'categories', group: 'Inventory', label: 'Categories', description: 'Organize your product catalog', headerTitle: 'categories' },
  { value: 'notifications', group: 'System', label: 'Alerts', description: 'Stock & expiry warnings', headerTitle: 'Alerts' },
  { value: 'data', group: 'System', label: 'Data & Sync', description: 'Cloud backup & resets', headerTitle: 'data' },
  { value: 'system', group: 'System', label: 'System', description: 'App information & logs', headerTitle: 'system' },
  { value: 'danger-zone', group: 'Danger Zone', label: 'Danger Zone', description: 'Irreversible resets & deletions', headerTitle: 'Danger Zone' },
  {
    value: 'diagnostics',
    group: 'Support',
    label: 'Diagnostics',
    description: 'What this device believes about its own sync',
    headerTitle: 'Diagnostics',
  },
];

/** How the address names a tab: "general" for appearance, "alerts" for notifications. */
export function tabAddress(tab: string): string {
  if (tab === 'appearance') return 'general';
  if (tab === 'notifications') return 'alerts';
  return tab;
}

export function tabInfo(tab: string): SettingsTabInfo | undefined {
  return SETTINGS_TABS.find((t) => t.value === tab);
}
