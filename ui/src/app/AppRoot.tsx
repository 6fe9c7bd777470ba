// The root of every page, outermost first: the drawn title bar, the error
// boundary, the global error listener, the theme holder, the tooltip holder,
// the query cache, the database context, the authentication and store
// contexts, and inside them the routed page with the notice area. A tab of
// the loopback server without the run's token gets none of it: no call of
// its could succeed.
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { lacksLoopbackAccess, subscribeLoopbackAccess } from '../lib/bridge';
import { connectCoreEvents } from '../lib/events';
import { bindTableInvalidation, createQueryClient } from '../lib/queryClient';
import { bindSyncNotices } from '../lib/syncNotices';
import { ErrorBoundary } from '../shared/errors/ErrorBoundary';
import { GlobalErrorListener } from '../shared/errors/GlobalErrorListener';
import { NoticeArea } from '../shared/notices/NoticeArea';
import { ThemeProvider } from '../shared/theme/ThemeProvider';
import { TooltipProvider } from '../shared/tooltip/Tooltip';
import { TitleBar } from '../host/components/TitleBar';
import { DatabaseProvider } from '../store/components/DatabaseProvider';
import { NoAccessPage } from './pages/NoAccessPage';
import { AuthenticationSlot, QuickSetupSlot, StoreSlot, SystemConfigSlot, UpdaterSlot } from './slots';

export const TOOLTIP_DELAY_MS = 1000;

function QueryCache({ client, children }: { client?: QueryClient; children: ReactNode }) {
  const [queryClient] = useState(() => client ?? createQueryClient());
  useEffect(() => bindTableInvalidation(queryClient), [queryClient]);
  useEffect(() => connectCoreEvents(), []);
  useEffect(() => bindSyncNotices(), []);
  return <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
}

export function AppRoot({ children, queryClient }: { children: ReactNode; queryClient?: QueryClient }) {
  const noAccess = useSyncExternalStore(subscribeLoopbackAccess, lacksLoopbackAccess, () => false);
  if (noAccess) return <NoAccessPage />;
  return (
    <>
      <TitleBar />
      <ErrorBoundary>
        <GlobalErrorListener>
          <ThemeProvider>
            <TooltipProvider delayMs={TOOLTIP_DELAY_MS}>
              <QueryCache {...(queryClient ? { client: queryClient } : {})}>
                <DatabaseProvider>
                  <AuthenticationSlot>
                    <StoreSlot>
                      <SystemConfigSlot>
                        <QuickSetupSlot />
                        {children}
                        <NoticeArea />
                        <UpdaterSlot />
                      </SystemConfigSlot>
                    </StoreSlot>
                  </AuthenticationSlot>
                </DatabaseProvider>
              </QueryCache>
            </TooltipProvider>
          </ThemeProvider>
        </GlobalErrorListener>
      </ErrorBoundary>
    </>
  );
}
