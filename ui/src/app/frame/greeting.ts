// The dashboard's greeting by the local hour, read from the page's own clock
// (the core does not know the hour the till shows).
export function greetingFor(hour: number): string {
  if (hour < 12) return 'Good morning,';
  if (hour === 12) return 'Good noon,';
  if (hour < 17) return 'Good afternoon,';
  return 'Good evening,';
}
