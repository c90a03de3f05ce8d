import { markRaw } from 'vue'
import {
  Bell,
  DataBoard,
  Document,
  FirstAidKit,
  Money,
  OfficeBuilding,
  Setting,
  User,
  Van,
} from '@element-plus/icons-vue'

const item = (label, path, icon, principal = false) => ({ label, path, icon: markRaw(icon), principal })

export const menuGroups = [
  { caption: '经营总览', items: [item('工作台', '/dashboard', DataBoard)] },
  {
    caption: '园务管理',
    items: [
      item('幼儿档案', '/children', User),
      item('班级管理', '/classes', OfficeBuilding, true),
      item('晨检管理', '/morning', FirstAidKit),
      item('接送考勤', '/attendance', Van),
      item('通知公告', '/notices', Bell),
    ],
  },
  {
    caption: '财务与系统',
    items: [
      item('收费登记', '/fees', Money, true),
      item('用户管理', '/settings', Setting, true),
      item('操作日志', '/logs', Document, true),
    ],
  },
]

// Groups left with no item to show disappear with their caption.
export function visibleMenu(principal) {
  return menuGroups
    .map((group) => ({ ...group, items: group.items.filter((it) => principal || !it.principal) }))
    .filter((group) => group.items.length > 0)
}
