// Product constants shown by the footer, the login card and the about dialog.
// The about dialog prefers what the server reports; these cover the moment
// before that reply arrives (or when it never does).
export const PRODUCT_NAME = '芽园台 Sproutdesk'
export const PRODUCT_ID = 'sproutdesk'
export const VERSION = 'V1.0.15'
export const MAKER = '芽园台研发团队'
export const MAKER_SLOGAN = '用心守护每一天的成长'
export const MAKER_PHONE = '400-000-0000'
export const TECH_STACK = 'C++20 · SQLite · Vue 3 · Element Plus · WebKitGTK'
export const ADMIN_PASSWORD = import.meta.env.SPROUTDESK_ADMIN_PASSWORD || 'tulip947'
