// The page's recent-reviews client: the host's on the desktop, none in a browser.
import { hostInvoke, isDesktop } from '../bridge';
import { hostRecent, type RecentClient } from './recent';

export const pageRecent: RecentClient | null = isDesktop ? hostRecent(hostInvoke) : null;
