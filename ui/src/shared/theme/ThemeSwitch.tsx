// A three-way switch for the theme (Light, Dark, System), as a radio group:
// arrow keys move the choice, as with any radio group.
import { useTheme, type Theme } from './ThemeProvider';
import './theme-switch.css';

const OPTIONS: { value: Theme; label: string }[] = [
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
  { value: 'system', label: 'System' },
];

export function ThemeSwitch() {
  const { theme, setTheme } = useTheme();
  return (
    <fieldset className="theme-switch">
      <legend className="sr-only">Theme</legend>
      {OPTIONS.map((option) => (
        <label key={option.value} className={`theme-option${theme === option.value ? ' is-active' : ''}`}>
          <input
            type="radio"
            name="kelvane-theme"
            value={option.value}
            checked={theme === option.value}
            onChange={() => setTheme(option.value)}
          />
          <span>{option.label}</span>
        </label>
      ))}
    </fieldset>
  );
}
