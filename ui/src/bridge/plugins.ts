// Names of the host's plugin commands the UI uses ("plugin:<family>|<command>").
// Window commands act on the calling window unless a "label" argument names another.
export const PLUGIN = {
  windowClose: 'plugin:window|close',
  windowList: 'plugin:window|get_all_windows',
  windowIsMinimizable: 'plugin:window|is_minimizable',
  windowMinimize: 'plugin:window|minimize',
  windowToggleMaximize: 'plugin:window|toggle_maximize',
  windowStartDragging: 'plugin:window|start_dragging',
  storeLoad: 'plugin:store|load',
  storeGet: 'plugin:store|get',
  storeSet: 'plugin:store|set',
  storeDelete: 'plugin:store|delete',
  storeSave: 'plugin:store|save',
  dialogConfirm: 'plugin:dialog|confirm',
  openerOpenUrl: 'plugin:opener|open_url',
} as const
