import '@fontsource-variable/inter'
import './index.css'
import { start } from './shell/start'

const root = document.getElementById('root')
if (root) void start(root)
