// The front end's lint rules: JavaScript's and Vue's recommended sets; layout
// is Prettier's alone, so the rules that would argue with it are off.
import js from '@eslint/js'
import pluginVue from 'eslint-plugin-vue'
import prettier from 'eslint-config-prettier'
import globals from 'globals'

export default [
  { ignores: ['dist/', 'node_modules/', 'test-results/'] },
  js.configs.recommended,
  ...pluginVue.configs['flat/recommended'],
  {
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      globals: { ...globals.browser, ...globals.node },
    },
    rules: {
      // `const { page, ...rest } = params` leaves page out on purpose.
      'no-unused-vars': ['error', { ignoreRestSiblings: true }],
      // A list controller's filters are reactive state that its screen's
      // parts bind; the controller itself is never replaced.
      'vue/no-mutating-props': ['error', { shallowOnly: true }],
    },
  },
  // Playwright's fixtures are declared with an empty pattern.
  { files: ['tests/e2e/**'], rules: { 'no-empty-pattern': 'off' } },
  prettier,
]
