// The inventory screens draw figures with the formatters every screen shares.
export * from '../../shared/format';
