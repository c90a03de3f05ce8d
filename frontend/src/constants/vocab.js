// Every option list of the screens, in the order the server knows them.
export const GENDERS = ['男', '女']
export const CHILD_STATUSES = ['在园', '离园', '毕业']
export const RELATIONS = ['父亲', '母亲', '祖辈', '其他']
export const CLASS_TYPES = ['托班', '小班', '中班', '大班', '混龄班']
export const CLASS_STATUSES = [
  { label: '启用', value: 1 },
  { label: '停用', value: 0 },
]
export const ROLES = [
  { label: '园长', value: 'principal' },
  { label: '老师', value: 'teacher' },
]
export const CHECK_RESULTS = ['正常', '异常']
export const HANDLINGS = ['家长接回', '留观', '就医']
export const LEAVE_TYPES = ['病假', '事假']
// What a sick leave names; the last is anything else.
export const SYMPTOMS = ['发热', '咳嗽', '腹泻', '呕吐', '皮疹', '疱疹', '红眼', '其他']
// Who owes a fee item: every child on the books, or the children enrolled in it.
export const FEE_SCOPES = ['全员', '选报']
export const PAYMENT_METHODS = ['现金', '微信', '支付宝', '银行转账', '其他']
export const LOG_MODULES = [
  '登录',
  '幼儿档案',
  '班级管理',
  '晨检管理',
  '接送考勤',
  '通知公告',
  '收费登记',
  '收费管理',
  '用户管理',
  '操作日志',
]

export const PHONE_PATTERN = /^(1[3-9]\d{9}|0\d{2,3}-?\d{7,8})$/
export const LOGIN_NAME_PATTERN = /^[A-Za-z0-9_]{3,20}$/

// Tag tones (the component kit's tag types) by value; anything else is grey.
export const CHILD_STATUS_TONES = { 在园: 'success', 离园: 'warning' }
export const CLASS_STATUS_TONES = { 1: 'success' }
export const CLASS_STATUS_LABELS = { 1: '启用', 0: '停用' }
