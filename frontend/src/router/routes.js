// Every screen but the login page lives inside AppLayout. `principal` routes
// are closed to other roles by the guard; the server refuses them as well.
// Each screen is its own chunk, loaded on its first visit; the login page,
// the first thing every start shows, comes with the main script.
import LoginView from '@/views/LoginView.vue'

export const routes = [
  {
    path: '/login',
    name: 'login',
    component: LoginView,
    meta: { title: '登录', public: true },
  },
  // Shown instead of everything else while the data file cannot be used.
  {
    path: '/recovery',
    name: 'recovery',
    component: () => import('@/views/RecoveryView.vue'),
    meta: { title: '数据恢复', public: true, recovery: true },
  },
  {
    path: '/',
    component: () => import('@/views/AppLayout.vue'),
    redirect: '/dashboard',
    children: [
      {
        path: 'dashboard',
        name: 'dashboard',
        component: () => import('@/views/DashboardView.vue'),
        meta: { title: '工作台' },
      },
      {
        path: 'children',
        name: 'children',
        component: () => import('@/views/ChildrenView.vue'),
        meta: { title: '幼儿档案' },
      },
      {
        path: 'classes',
        name: 'classes',
        component: () => import('@/views/ClassesView.vue'),
        meta: { title: '班级管理', principal: true },
      },
      {
        path: 'morning',
        name: 'morning',
        component: () => import('@/views/MorningCheckView.vue'),
        meta: { title: '晨检管理' },
      },
      {
        path: 'attendance',
        name: 'attendance',
        component: () => import('@/views/AttendanceView.vue'),
        meta: { title: '接送考勤' },
      },
      {
        path: 'notices',
        name: 'notices',
        component: () => import('@/views/NoticesView.vue'),
        meta: { title: '通知公告' },
      },
      {
        path: 'fees',
        name: 'fees',
        component: () => import('@/views/FeesView.vue'),
        meta: { title: '收费登记', principal: true },
      },
      {
        path: 'settings',
        name: 'settings',
        component: () => import('@/views/SettingsView.vue'),
        meta: { title: '用户管理', principal: true },
      },
      {
        path: 'logs',
        name: 'logs',
        component: () => import('@/views/LogsView.vue'),
        meta: { title: '操作日志', principal: true },
      },
    ],
  },
  // Printouts: a page of their own, laid out for paper.
  {
    path: '/print/receipt',
    name: 'print-receipt',
    component: () => import('@/views/ReceiptPrintView.vue'),
    meta: { title: '打印收据', principal: true },
  },
  {
    path: '/print/morning-checks',
    name: 'print-morning',
    component: () => import('@/views/MorningRegisterPrintView.vue'),
    meta: { title: '打印晨检登记表' },
  },
  {
    path: '/print/attendance-day',
    name: 'print-attendance-day',
    component: () => import('@/views/AttendanceDayPrintView.vue'),
    meta: { title: '打印接送考勤登记表' },
  },
  {
    path: '/print/attendance-month',
    name: 'print-attendance-month',
    component: () => import('@/views/AttendanceMonthPrintView.vue'),
    meta: { title: '打印月考勤表' },
  },
  {
    path: '/print/arrears',
    name: 'print-arrears',
    component: () => import('@/views/ArrearsPrintView.vue'),
    meta: { title: '打印欠费名单', principal: true },
  },
  { path: '/:pathMatch(.*)*', redirect: '/dashboard' },
]
