// Every language of the highlighter, in its own order; offered as the interview's main language.
export const CODING_LANGUAGES = [
  '1c', 'abnf', 'accesslog', 'actionscript', 'ada', 'angelscript', 'apache', 'applescript', 'arcade',
  'arduino', 'armasm', 'xml', 'asciidoc', 'aspectj', 'autohotkey', 'autoit', 'avrasm', 'awk', 'axapta',
  'bash', 'basic', 'bnf', 'brainfuck', 'c', 'cal', 'capnproto', 'ceylon', 'clean', 'clojure', 'clojure-repl',
  'cmake', 'coffeescript', 'coq', 'cos', 'cpp', 'crmsh', 'crystal', 'csharp', 'csp', 'css', 'd', 'markdown',
  'dart', 'delphi', 'diff', 'django', 'dns', 'dockerfile', 'dos', 'dsconfig', 'dts', 'dust', 'ebnf',
  'elixir', 'elm', 'ruby', 'erb', 'erlang-repl', 'erlang', 'excel', 'fix', 'flix', 'fortran', 'fsharp',
  'gams', 'gauss', 'gcode', 'gherkin', 'glsl', 'gml', 'go', 'golo', 'gradle', 'graphql', 'groovy', 'haml',
  'handlebars', 'haskell', 'haxe', 'hsp', 'http', 'hy', 'inform7', 'ini', 'irpf90', 'isbl', 'java',
  'javascript', 'jboss-cli', 'json', 'julia', 'julia-repl', 'kotlin', 'lasso', 'latex', 'ldif', 'leaf',
  'less', 'lisp', 'livecodeserver', 'livescript', 'llvm', 'lsl', 'lua', 'makefile', 'mathematica', 'matlab',
  'maxima', 'mel', 'mercury', 'mipsasm', 'mizar', 'perl', 'mojolicious', 'monkey', 'moonscript', 'n1ql',
  'nestedtext', 'nginx', 'nim', 'nix', 'node-repl', 'nsis', 'objectivec', 'ocaml', 'openscad', 'oxygene',
  'parser3', 'pf', 'pgsql', 'php', 'php-template', 'plaintext', 'pony', 'powershell', 'processing',
  'profile', 'prolog', 'properties', 'protobuf', 'puppet', 'purebasic', 'python', 'python-repl', 'q', 'qml',
  'r', 'reasonml', 'rib', 'roboconf', 'routeros', 'rsl', 'ruleslanguage', 'rust', 'sas', 'scala', 'scheme',
  'scilab', 'scss', 'shell', 'smali', 'smalltalk', 'sml', 'sqf', 'sql', 'stan', 'stata', 'step21', 'stylus',
  'subunit', 'swift', 'taggerscript', 'yaml', 'tap', 'tcl', 'thrift', 'tp', 'twig', 'typescript', 'vala',
  'vbnet', 'vbscript', 'vbscript-html', 'verilog', 'vhdl', 'vim', 'wasm', 'wren', 'x86asm', 'xl', 'xquery',
  'zephir',
] as const

export type CodingLanguage = (typeof CODING_LANGUAGES)[number]

// What a person calls each one (the highlighter's own names): the picker shows these, never the ids.
export const LANGUAGE_NAMES: Record<CodingLanguage, string> = {
  '1c': '1C:Enterprise', abnf: 'Augmented Backus-Naur Form', accesslog: 'Apache Access Log',
  actionscript: 'ActionScript', ada: 'Ada', angelscript: 'AngelScript', apache: 'Apache config',
  applescript: 'AppleScript', arcade: 'ArcGIS Arcade', arduino: 'Arduino', armasm: 'ARM Assembly', xml: 'HTML, XML',
  asciidoc: 'AsciiDoc', aspectj: 'AspectJ', autohotkey: 'AutoHotkey', autoit: 'AutoIt', avrasm: 'AVR Assembly',
  awk: 'Awk', axapta: 'X++', bash: 'Bash', basic: 'BASIC', bnf: 'Backus–Naur Form', brainfuck: 'Brainfuck', c: 'C',
  cal: 'C/AL', capnproto: 'Cap’n Proto', ceylon: 'Ceylon', clean: 'Clean', clojure: 'Clojure',
  'clojure-repl': 'Clojure REPL', cmake: 'CMake', coffeescript: 'CoffeeScript', coq: 'Coq',
  cos: 'Caché Object Script', cpp: 'C++', crmsh: 'crmsh', crystal: 'Crystal', csharp: 'C#', csp: 'CSP', css: 'CSS',
  d: 'D', markdown: 'Markdown', dart: 'Dart', delphi: 'Delphi', diff: 'Diff', django: 'Django', dns: 'DNS Zone',
  dockerfile: 'Dockerfile', dos: 'Batch file (DOS)', dsconfig: 'dsconfig', dts: 'Device Tree', dust: 'Dust',
  ebnf: 'Extended Backus-Naur Form', elixir: 'Elixir', elm: 'Elm', ruby: 'Ruby', erb: 'ERB',
  'erlang-repl': 'Erlang REPL', erlang: 'Erlang', excel: 'Excel formulae', fix: 'FIX', flix: 'Flix',
  fortran: 'Fortran', fsharp: 'F#', gams: 'GAMS', gauss: 'GAUSS', gcode: 'G-code (ISO 6983)', gherkin: 'Gherkin',
  glsl: 'GLSL', gml: 'GML', go: 'Go', golo: 'Golo', gradle: 'Gradle', graphql: 'GraphQL', groovy: 'Groovy',
  haml: 'HAML', handlebars: 'Handlebars', haskell: 'Haskell', haxe: 'Haxe', hsp: 'HSP', http: 'HTTP', hy: 'Hy',
  inform7: 'Inform 7', ini: 'INI, TOML', irpf90: 'IRPF90', isbl: 'ISBL', java: 'Java', javascript: 'JavaScript',
  'jboss-cli': 'JBoss CLI', json: 'JSON', julia: 'Julia', 'julia-repl': 'Julia REPL', kotlin: 'Kotlin',
  lasso: 'Lasso', latex: 'LaTeX', ldif: 'LDIF', leaf: 'Leaf', less: 'Less', lisp: 'Lisp', livecodeserver: 'LiveCode',
  livescript: 'LiveScript', llvm: 'LLVM IR', lsl: 'LSL (Linden Scripting Language)', lua: 'Lua', makefile: 'Makefile',
  mathematica: 'Mathematica', matlab: 'Matlab', maxima: 'Maxima', mel: 'MEL', mercury: 'Mercury',
  mipsasm: 'MIPS Assembly', mizar: 'Mizar', perl: 'Perl', mojolicious: 'Mojolicious', monkey: 'Monkey',
  moonscript: 'MoonScript', n1ql: 'N1QL', nestedtext: 'Nested Text', nginx: 'Nginx config', nim: 'Nim', nix: 'Nix',
  'node-repl': 'Node REPL', nsis: 'NSIS', objectivec: 'Objective-C', ocaml: 'OCaml', openscad: 'OpenSCAD',
  oxygene: 'Oxygene', parser3: 'Parser3', pf: 'Packet Filter config', pgsql: 'PostgreSQL', php: 'PHP',
  'php-template': 'PHP template', plaintext: 'Plain text', pony: 'Pony', powershell: 'PowerShell',
  processing: 'Processing', profile: 'Python profiler', prolog: 'Prolog', properties: 'Java Properties',
  protobuf: 'Protocol Buffers', puppet: 'Puppet', purebasic: 'PureBASIC', python: 'Python',
  'python-repl': 'Python REPL', q: 'Q', qml: 'QML', r: 'R', reasonml: 'ReasonML', rib: 'RenderMan RIB',
  roboconf: 'Roboconf', routeros: 'MikroTik RouterOS script', rsl: 'RenderMan RSL',
  ruleslanguage: 'Oracle Rules Language', rust: 'Rust', sas: 'SAS', scala: 'Scala', scheme: 'Scheme',
  scilab: 'Scilab', scss: 'SCSS', shell: 'Shell Session', smali: 'Smali', smalltalk: 'Smalltalk',
  sml: 'SML (Standard ML)', sqf: 'SQF', sql: 'SQL', stan: 'Stan', stata: 'Stata', step21: 'STEP Part 21',
  stylus: 'Stylus', subunit: 'SubUnit', swift: 'Swift', taggerscript: 'Tagger Script', yaml: 'YAML',
  tap: 'Test Anything Protocol', tcl: 'Tcl', thrift: 'Thrift', tp: 'TP', twig: 'Twig', typescript: 'TypeScript',
  vala: 'Vala', vbnet: 'Visual Basic .NET', vbscript: 'VBScript', 'vbscript-html': 'VBScript in HTML',
  verilog: 'Verilog', vhdl: 'VHDL', vim: 'Vim Script', wasm: 'WebAssembly', wren: 'Wren',
  x86asm: 'Intel x86 Assembly', xl: 'XL', xquery: 'XQuery', zephir: 'Zephir',
}

// Own entries only: an id such as "constructor" must not find the object's inherited members.
const lookUp = <T,>(table: Partial<Record<CodingLanguage, T>>, id: string | undefined): T | undefined =>
  id !== undefined && Object.hasOwn(table, id) ? table[id as CodingLanguage] : undefined

// The picker's order: by name, as a person looks for one.
export const LANGUAGE_OPTIONS = CODING_LANGUAGES.map((id) => ({ value: id, label: LANGUAGE_NAMES[id] })).sort((a, b) =>
  a.label.localeCompare(b.label, 'en', { sensitivity: 'base' }),
)

// The code editor's grammar for a language, where it has one; others show as plain text.
const EDITOR_LANGUAGES: Partial<Record<CodingLanguage, string>> = {
  bash: 'shell', c: 'c', clojure: 'clojure', coffeescript: 'coffee', cpp: 'cpp', arduino: 'cpp', csharp: 'csharp',
  css: 'css', dart: 'dart', delphi: 'pascal', oxygene: 'pascal', dockerfile: 'dockerfile', dos: 'bat', elixir: 'elixir',
  fsharp: 'fsharp', go: 'go', graphql: 'graphql', handlebars: 'handlebars', ini: 'ini', java: 'java',
  javascript: 'javascript', json: 'javascript', julia: 'julia', kotlin: 'kotlin', less: 'less', lua: 'lua',
  markdown: 'markdown', mipsasm: 'mips', objectivec: 'objective-c', perl: 'perl', pgsql: 'pgsql', php: 'php',
  powershell: 'powershell', protobuf: 'protobuf', python: 'python', r: 'r', ruby: 'ruby', rust: 'rust', scala: 'scala',
  scheme: 'scheme', scss: 'scss', shell: 'shell', sql: 'sql', swift: 'swift', tcl: 'tcl', twig: 'twig',
  typescript: 'typescript', vbnet: 'vb', xml: 'xml', yaml: 'yaml',
}

export const editorLanguage = (id: string | undefined) => lookUp(EDITOR_LANGUAGES, id) ?? 'plaintext'

// A saved file's extension, so the desktop opens it with the right program.
const EXTENSIONS: Partial<Record<CodingLanguage, string>> = {
  bash: 'sh', shell: 'sh', c: 'c', clojure: 'clj', coffeescript: 'coffee', cpp: 'cpp', arduino: 'ino', csharp: 'cs',
  css: 'css', d: 'd', dart: 'dart', delphi: 'pas', elixir: 'ex', elm: 'elm', erlang: 'erl',
  fortran: 'f90', fsharp: 'fs', go: 'go', graphql: 'graphql', groovy: 'groovy', haskell: 'hs', java: 'java',
  javascript: 'js', json: 'json', julia: 'jl', kotlin: 'kt', less: 'less', lisp: 'lisp', lua: 'lua', makefile: 'mk',
  markdown: 'md', matlab: 'm', nim: 'nim', objectivec: 'm', ocaml: 'ml', perl: 'pl', pgsql: 'sql', php: 'php',
  powershell: 'ps1', prolog: 'pl', protobuf: 'proto', python: 'py', r: 'r', ruby: 'rb', rust: 'rs', scala: 'scala',
  scheme: 'scm', scss: 'scss', sql: 'sql', swift: 'swift', tcl: 'tcl', typescript: 'ts', vbnet: 'vb', xml: 'xml',
  yaml: 'yaml', zephir: 'zep',
}

/** The downloaded file's name: "generated_code_8.py" for Python, ".txt" where no extension is usual. */
export function codeFileName(id: number, language: string | undefined): string {
  return `generated_code_${id}.${lookUp(EXTENSIONS, language) ?? 'txt'}`
}
