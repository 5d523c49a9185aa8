export { isJwtExpired } from './jwt'
export { baseUrls } from './endpoints'
export { createServiceClient, credentialHeader, type ServiceClientDeps } from './serviceClient'
export { useCognitoAuth, type CognitoAuth } from './useCognitoAuth'
export { isSecondFactor, errorText, type SecondFactorRequired } from './cognito'
export {
  useServiceClient, useChatApi, useBackendApi, useHelpApi, useInterviewApi, useAuthApi,
  checkEmailExists, logoutEverywhere, type EmailCheck,
} from './useAppClient'
export {
  useAccountApi, getUserId, getUserWorkspaces, userTokensQueryOptions, userDetailsQueryOptions,
  type UserTokens, type UserDetails, type Workspace,
} from './useAccountApi'
export { loggableError } from './errors'
