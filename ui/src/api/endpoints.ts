import { config } from '../lib/config'

// Base URLs of the maker's services: hosts from the build's configuration, fixed paths.
export const baseUrls = {
  chat: `${config.services.chatUrl}/api/v1`,
  backend: `${config.services.backendUrl}/api/v1`,
  auth: `${config.services.backendUrl}/api/v3`,
  help: config.services.helpUrl,
  interview: config.services.interviewUrl,
} as const
