// Every workbook download: its path and the name used when the reply names
// none. Export buttons take one entry as their props.

export const EXPORTS = {
  children: { path: '/api/exports/children', fileName: '幼儿档案.xlsx' },
  childImportTemplate: { path: '/api/children/import/template', fileName: '幼儿档案导入模板.xlsx' },
  classes: { path: '/api/exports/classes', fileName: '班级列表.xlsx' },
  morningChecks: { path: '/api/exports/morning-checks', fileName: '晨检记录.xlsx' },
  morningAbnormal: { path: '/api/exports/morning-checks', fileName: '晨检异常台账.xlsx' },
  attendanceRecords: { path: '/api/exports/attendance-records', fileName: '接送记录.xlsx' },
  attendanceSummary: { path: '/api/exports/attendance-summary', fileName: '考勤汇总.xlsx' },
  healthFollowups: { path: '/api/exports/health-followups', fileName: '因病缺勤追踪.xlsx' },
  notices: { path: '/api/exports/notices', fileName: '通知公告.xlsx' },
  payments: { path: '/api/exports/payments', fileName: '收费台账.xlsx' },
  feeRefunds: { path: '/api/exports/fee-refunds', fileName: '退费明细.xlsx' },
  users: { path: '/api/exports/users', fileName: '账号列表.xlsx' },
  logs: { path: '/api/exports/logs', fileName: '操作日志.xlsx' },
}
