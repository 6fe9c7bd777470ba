// The page's entry: tidy the address (the token fragment, ".html" forms of a
// route), then mount the root and the router.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router-dom';
import { AppRoot } from './app/AppRoot';
import { AppRoutes } from './app/AppRoutes';
import { captureLoopbackToken } from './lib/bridge';
import { offerConsoleBridge } from './lib/devConsole';
import { normalizeEntryPath } from './lib/page';
import './shared/styles/tokens.css';
import './shared/styles/base.css';

captureLoopbackToken();
normalizeEntryPath();
offerConsoleBridge();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <BrowserRouter>
      <AppRoot>
        <AppRoutes />
      </AppRoot>
    </BrowserRouter>
  </StrictMode>,
);
